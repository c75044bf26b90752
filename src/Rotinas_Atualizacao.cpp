// Self-update: a newer executable stored in the server database replaces the running one,
// and a script started on its own restarts the service.

#include "AssinaturaAtualizacao.h"
#include "Principal.h"
#include "Rotinas.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <limits>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

// Backups and the download carry ".exe" only when the running executable does.
std::string Extensao() {
    // The extension is compared in lower case, so "REPLICORDA.EXE" counts too. The cast to
    // unsigned char is needed because std::tolower is undefined for negative values, which char
    // can hold for accented letters.
    auto ext = TavReplicorda().Maquina().CaminhoExecutavel().extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".exe" ? ".exe" : "";
}

// The error_code overload does not throw for a path that cannot be examined; such a path counts as
// absent.
bool Existe(const fs::path& caminho) {
    std::error_code erro;
    return fs::exists(caminho, erro);
}

bool Move(const fs::path& de, const fs::path& para) {
    return plataforma::MoveArquivo(de, para);
}

// The collector is told of every refusal, but the error log gets one only when the version differs
// from the last one refused. An update refused in ten cycles in a row is logged once and still
// shows in the state each time.
void NaoInstalada(const std::string& versao, const std::string& motivo) {
    auto& servico = TavReplicorda();
    servico.Coletor().AtualizacaoRecusada(versao, motivo);
    if (servico.VersaoRecusada == versao)
        return;
    servico.VersaoRecusada = versao;
    servico.Log().GravaErro("VerificaAtualizacao",
                            "The update to version " + versao + " was not installed: " + motivo,
                            "");
}

} // namespace

std::string SoNumeros(std::string_view texto) {
    std::string digitos;
    for (char c : texto)
        if (c >= '0' && c <= '9')
            digitos += c;
    return digitos;
}

std::int32_t NumeroVersao(std::string_view versao) {
    auto digitos = SoNumeros(versao);
    if (digitos.empty())
        return 0;
    std::int64_t numero = 0;
    for (char c : digitos) {
        // The limit is checked after each digit, so the 64-bit value is at most 2147483647 before
        // it is multiplied and cannot overflow.
        numero = numero * 10 + (c - '0');
        if (numero > std::numeric_limits<std::int32_t>::max())
            return 0;
    }
    return static_cast<std::int32_t>(numero);
}

// Takes the lowest free number, so gaps are filled: with 001 and 003 present the next backup is
// 002. Only the name is chosen; nothing is created.
fs::path ProximoNomeBackup() {
    auto pasta = TavReplicorda().Maquina().PastaExecutavel();
    for (long numero = 1;; ++numero) {
        auto candidato =
            pasta / ("Replicorda_" + CompletaEsquerda(std::to_string(numero), 3, "0") + Extensao());
        if (!Existe(candidato))
            return candidato;
    }
}

bool ExecutaComando(const std::string& arquivo, const std::string& parametros) {
    return TavReplicorda().Processos().CriaProcesso(
        plataforma::LinhaDeComando(arquivo, parametros));
}

void VerificaAtualizacao() {
    auto& servico = TavReplicorda();
    auto& consulta = servico.QGenServidor;
    consulta.Fecha();
    consulta.Limpa();
    consulta.Adiciona("SELECT VERSAO FROM ARQUIVOS_SECUNDARIOS");
    consulta.Adiciona("WHERE NOME = 'Replicorda'");
    consulta.Abre();
    if (consulta.Fim()) {
        consulta.Fecha();
        return;
    }
    const std::string versao = consulta.Texto(0);
    const std::int32_t noServidor = NumeroVersao(versao);
    const std::int32_t local = NumeroVersao(servico.VersaoExe);
    // An update needs two usable versions and a strictly higher one on the server. An equal or
    // lower version leaves the station as it is.
    if (noServidor == 0 || local == 0 || local >= noServidor) {
        consulta.Fecha();
        return;
    }

    const fs::path executavel = servico.Maquina().CaminhoExecutavel();
    const fs::path pasta = executavel.parent_path() / "Temp";
    std::error_code ignorado;
    fs::create_directory(pasta, ignorado);
    const fs::path download = pasta / ("Replicorda" + Extensao());
    // The previous download has to go first, or the existence check below could accept an old file
    // when the new one was not saved.
    fs::remove(download, ignorado);

    consulta.Fecha();
    consulta.Limpa();
    consulta.Adiciona("SELECT ARQUIVO FROM ARQUIVOS_SECUNDARIOS");
    consulta.Adiciona("WHERE NOME = 'Replicorda'");
    consulta.Abre();
    consulta.GravaBlob(0, download);
    consulta.Fecha();

    // Code read from a database runs only when its publisher signed it for this version.
    if (!Existe(download))
        return NaoInstalada(versao, "the download was not saved");
    // Stays empty only when the check accepts the file. An exception while reading the key becomes
    // a reason too, so a missing or malformed key refuses the update, and an unreadable download
    // is checked as empty text.
    std::optional<std::string> motivo;
    try {
        auto chave = LeChave(executavel.parent_path() / ArquivoChavePublica, 32);
        motivo = VerificaAtualizacaoAssinada(plataforma::LeArquivo(download).value_or(""), versao,
                                             chave);
    } catch (const std::exception& e) {
        motivo = e.what();
    }
    if (motivo) {
        fs::remove(download, ignorado);
        return NaoInstalada(versao, *motivo);
    }
    // Gives the new file the mode of the running one, including the execute bit on Linux, before
    // it takes that place.
    fs::permissions(download, fs::status(executavel).permissions(), ignorado);

    const fs::path backup = ProximoNomeBackup();
    // The running executable is renamed, since Windows lets a running program be moved but not
    // overwritten. Whether the backup exists decides how to go on.
    Move(executavel, backup);
    if (!Existe(backup))
        return NaoInstalada(versao, "the running executable could not be moved aside");
    if (!Move(download, executavel)) {
        // The executable's path must always hold a working file.
        Move(backup, executavel);
        return NaoInstalada(versao, "the new executable could not be moved into place");
    }

    const fs::path script = pasta / plataforma::NomeScriptAtualizacao();
    plataforma::GravaArquivo(script, plataforma::TextoScript(plataforma::LinhasScriptAtualizacao(
                                         backup, script, servico.SobGerenciador())));
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add, ignorado);
    ExecutaComando(plataforma::TextoDeCaminho(script), "");
    servico.Coletor().AtualizacaoInstalada(versao);
    // The state is recorded before Encerra(0) ends the process; the script already started brings
    // the service back.
    servico.GravaStatus(ResultadoCiclo::Atualizado);
    servico.Processos().Encerra(0);
}

} // namespace replicorda
