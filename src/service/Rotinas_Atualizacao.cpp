// Self-update: a newer executable stored in the server database replaces the running one,
// and a script started on its own restarts the service.

#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/Executavel.h"
#include "service/ContextoCiclo.h"
#include "service/Rotinas.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <tuple>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

// Written by the restart script when the new build did not start: "<version> <length>".
constexpr const char* ArquivoFalha = "AtuRepli.falha";
// Written by a build at the end of a cycle that reached both databases while a restart
// script waits: its version text, the proof the script waits for before it drops the
// backup.
constexpr const char* ArquivoProva = "AtuRepli.ok";
// How long the restart script waits for that proof: the first cycle may find the server
// away and wait its minute before the next.
constexpr int EsperaProvaSegundos = 120;

// A failure of this station (a file that could not be written or renamed), not of the
// stored build: the update is tried again at a later pass.
class FalhaLocal : public AtualizacaoRecusada {
public:
    using AtualizacaoRecusada::AtualizacaoRecusada;
};

// Backups and the download carry ".exe" only when the running executable does.
std::string Extensao(const platform::Maquina& maquina) {
    auto ext = maquina.CaminhoExecutavel().extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".exe" ? ".exe" : "";
}

bool Existe(const fs::path& caminho) {
    std::error_code erro;
    return fs::exists(caminho, erro);
}

fs::path PastaTemp(const platform::Maquina& maquina) {
    return maquina.PastaExecutavel() / "Temp";
}

void Registra(const Logs& logs, const std::string& mensagem) {
    logs.GravaErro("VerificaAtualizacao", mensagem, "");
}

// Deletes the download on every way out that did not move it into place.
class DownloadTemporario {
public:
    explicit DownloadTemporario(fs::path caminho) : caminho_(std::move(caminho)) {}
    ~DownloadTemporario() {
        if (!caminho_.empty()) {
            std::error_code ignorado;
            fs::remove(caminho_, ignorado);
        }
    }
    DownloadTemporario(const DownloadTemporario&) = delete;
    DownloadTemporario& operator=(const DownloadTemporario&) = delete;
    const fs::path& Caminho() const { return caminho_; }
    void Entregue() { caminho_.clear(); }

private:
    fs::path caminho_;
};

// Closes the server query on every way out.
class ConsultaFechada {
public:
    explicit ConsultaFechada(db::Consulta& consulta) : consulta_(consulta) {}
    ~ConsultaFechada() {
        try {
            consulta_.Fecha();
        } catch (...) {
        }
    }
    ConsultaFechada(const ConsultaFechada&) = delete;
    ConsultaFechada& operator=(const ConsultaFechada&) = delete;

private:
    db::Consulta& consulta_;
};

void AbreConsulta(db::Consulta& consulta, const char* selecao) {
    consulta.Fecha();
    consulta.Limpa();
    consulta.Adiciona(selecao);
    consulta.Adiciona("WHERE NOME = 'Replicorda'");
    consulta.Abre();
}

// Saves the executable part of the stored blob to `download`, checking the blob as it
// arrives; only a download that passed every check of the blob stays on disk.
void Baixa(db::Consulta& consulta, const fs::path& download, const std::string& versao,
           std::int64_t tamanho, const std::string& chave) {
    ConsultaFechada fecha(consulta);
    VerificadorAtualizacao verificador(chave, versao, platform::PlataformaPropria(),
                                       static_cast<std::uint64_t>(tamanho));
    std::unique_ptr<platform::ArquivoGravacao> arquivo;
    try {
        arquivo = platform::CriaArquivoGravacao(download);
    } catch (const platform::ErroEntradaSaida& e) {
        throw FalhaLocal(std::string("the download was not saved: ") + e.what());
    }
    AbreConsulta(consulta, "SELECT ARQUIVO FROM ARQUIVOS_SECUNDARIOS");
    try {
        consulta.LeBlob(0, [&](std::string_view bytes) {
            auto executavel = verificador.Recebe(bytes);
            if (!executavel.empty())
                arquivo->Grava(executavel);
        });
        consulta.Fecha();
        verificador.Conclui();
        arquivo->Conclui();
    } catch (const platform::ErroEntradaSaida& e) {
        throw FalhaLocal(std::string("the download was not saved: ") + e.what());
    } catch (const AtualizacaoRecusada& e) {
        if (!e.SemCabecalho())
            throw;
        throw AtualizacaoRecusada(
            std::string(e.what()) +
            ": it is unsigned, or was signed in the first format by an older --sign-update; "
            "sign it again with this version's --sign-update");
    }
}

// The server's Replicorda row: its version text and the length of its stored build.
struct VersaoArmazenada {
    std::string versao;
    std::int64_t tamanho = 0;
};

// The stored version text; nothing when the server has no Replicorda row.
std::optional<std::string> LeVersaoArmazenada(db::Consulta& consulta) {
    ConsultaFechada fecha(consulta);
    AbreConsulta(consulta, "SELECT VERSAO FROM ARQUIVOS_SECUNDARIOS");
    if (consulta.Fim())
        return std::nullopt;
    // A CHAR column pads the text with blanks: it reads as a VARCHAR one would.
    auto versao = consulta.Texto(0);
    while (!versao.empty() && versao.back() == ' ')
        versao.pop_back();
    return versao;
}

std::int64_t LeTamanhoArmazenado(db::Consulta& consulta) {
    ConsultaFechada fecha(consulta);
    AbreConsulta(consulta, "SELECT OCTET_LENGTH(ARQUIVO) FROM ARQUIVOS_SECUNDARIOS");
    const auto texto = consulta.Texto(0);
    return texto.empty() ? 0 : std::stoll(texto);
}

// What the row says, checked before anything is downloaded: a newer version by every
// number, a build that is neither empty nor over the limit.
void ConfereArmazenada(const ContextoCiclo& contexto, const VersaoArmazenada& armazenada) {
    const std::string& versaoExe = contexto.campos.VersaoExe;
    auto campos = CamposVersao(armazenada.versao);
    if (!campos)
        throw AtualizacaoRecusada("the stored version text is not four decimal numbers "
                                  "(major.minor.release.build)");
    auto local = CamposVersao(versaoExe);
    auto ordem = [](const platform::NumerosVersao& n) {
        return std::tie(n.major, n.minor, n.release, n.build);
    };
    if (!local || !(ordem(*campos) > ordem(*local)))
        throw AtualizacaoRecusada("it is not newer than the running version " + versaoExe +
                                  " when compared number by number (major, minor, release, "
                                  "build)");
    if (armazenada.tamanho <= 0)
        throw AtualizacaoRecusada("the stored build is empty");
    const std::int64_t limite = contexto.configuracao.limiteAtualizacaoMiB;
    if (armazenada.tamanho > limite * 1024 * 1024)
        throw AtualizacaoRecusada("the stored build has " + std::to_string(armazenada.tamanho) +
                                  " bytes, more than the limit of " + std::to_string(limite) +
                                  " MiB (REPLICORDA_LIMITE_ATUALIZACAO_MIB); nothing was "
                                  "downloaded");
}

// The public key beside the executable.
std::string ChavePublica(const fs::path& executavel) {
    try {
        return LeChave(executavel.parent_path() / ArquivoChavePublica, 32);
    } catch (const std::exception& e) {
        throw AtualizacaoRecusada(std::string(e.what()) + "; nothing was downloaded");
    }
}

// The signed bytes are what the publisher meant for this platform and version; the file
// itself must say the same, or the new build would see itself as another version. Then it
// gets the running executable's permissions, and may be run.
void ConfereBaixado(const fs::path& download, const std::string& versao,
                    const fs::path& executavel) {
    const auto propria = platform::PlataformaPropria();
    if (platform::PlataformaDoArquivo(download) != propria)
        throw AtualizacaoRecusada(std::string("the downloaded file is not an executable for ") +
                                  platform::NomePlataforma(propria));
    std::string embutida;
    try {
        embutida = TextoVersao(platform::LeVersaoArquivo(download));
    } catch (const std::exception& e) {
        throw AtualizacaoRecusada(std::string("the downloaded executable's version cannot be "
                                              "read: ") +
                                  e.what());
    }
    if (embutida != versao)
        throw AtualizacaoRecusada("the downloaded executable carries the version " + embutida +
                                  ", not " + versao);
    std::error_code erro;
    const auto permissoes = fs::status(executavel, erro).permissions();
    if (!erro)
        fs::permissions(download, permissoes | fs::perms::owner_exec, erro);
    if (erro)
        throw FalhaLocal("the download cannot be made executable: " + erro.message());
}

// The restart script: it starts the new build, waits for its proof, and drops the backup,
// or puts the backup back and notes which build failed.
fs::path GravaScript(const ContextoCiclo& contexto, const VersaoArmazenada& armazenada,
                     const fs::path& executavel, const fs::path& backup) {
    const fs::path pasta = PastaTemp(contexto.maquina);
    const fs::path script = pasta / platform::NomeScriptAtualizacao();
    platform::ScriptAtualizacao dados;
    dados.executavel = executavel;
    dados.backup = backup;
    dados.script = script;
    dados.marcaFalha = pasta / ArquivoFalha;
    dados.prova = pasta / ArquivoProva;
    dados.versao = armazenada.versao;
    dados.falha = armazenada.versao + " " + std::to_string(armazenada.tamanho);
    dados.esperaSegundos = EsperaProvaSegundos + 2 * std::max(contexto.campos.SegundosPausa, 0);
    dados.reiniciaServico = contexto.sobGerenciador;
    try {
        platform::GravaArquivo(script,
                               platform::TextoScript(platform::LinhasScriptAtualizacao(dados)));
    } catch (const std::exception& e) {
        throw FalhaLocal(std::string("the restart script was not saved: ") + e.what());
    }
    // Run by its owner; readable by the group, by no one else.
    std::error_code ignorado;
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace, ignorado);
    return script;
}

// Puts the download in the executable's place, the running build kept as the backup, and
// hands over to the restart script; ends the process. Whatever fails first, the
// executable's path holds the running build and nothing of the update is left.
void TrocaEReinicia(ContextoCiclo& contexto, const VersaoArmazenada& armazenada,
                    DownloadTemporario& download, const fs::path& executavel) {
    const fs::path backup = ProximoNomeBackup(contexto);
    const fs::path script = GravaScript(contexto, armazenada, executavel, backup);
    std::error_code ignorado;
    std::optional<std::string> aviso;
    try {
        aviso = platform::TrocaExecutavel(executavel, download.Caminho(), backup);
    } catch (const std::exception& e) {
        fs::remove(script, ignorado);
        throw FalhaLocal(std::string("the new executable could not be put in place (") + e.what() +
                         "); the running one stays");
    }
    if (aviso)
        Registra(contexto.logs, *aviso);
    // Without its script nothing would start the new build or put the old one back: the
    // same swap the other way round, the new build going back to the download's name.
    if (!ExecutaComando(contexto, platform::TextoDeCaminho(script), "")) {
        std::string desfeito = "the running executable was put back";
        try {
            platform::TrocaExecutavel(executavel, backup, download.Caminho());
            fs::remove(script, ignorado);
        } catch (const std::exception& e) {
            download.Entregue();
            desfeito = std::string("the running executable could not be put back from ") +
                       platform::TextoDeCaminho(backup) + " (" + e.what() + ")";
        }
        throw FalhaLocal("the restart script could not be started; " + desfeito);
    }
    download.Entregue();
    contexto.coletor.AtualizacaoInstalada(armazenada.versao);
    contexto.gravaStatus(ResultadoCiclo::Atualizado);
    contexto.processos.Encerra(0);
}

// Every check before anything moves; throws AtualizacaoRecusada with the reason, or ends
// the process once the new build is in place and the restart script started.
void Instala(ContextoCiclo& contexto, const VersaoArmazenada& armazenada) {
    ConfereArmazenada(contexto, armazenada);
    const fs::path executavel = contexto.maquina.CaminhoExecutavel();
    const std::string chave = ChavePublica(executavel);

    const fs::path pasta = PastaTemp(contexto.maquina);
    std::error_code ignorado;
    fs::create_directory(pasta, ignorado);
    DownloadTemporario download(pasta / ("Replicorda" + Extensao(contexto.maquina)));
    fs::remove(download.Caminho(), ignorado);
    Baixa(contexto.dados.QGenServidor, download.Caminho(), armazenada.versao, armazenada.tamanho,
          chave);
    ConfereBaixado(download.Caminho(), armazenada.versao, executavel);
    TrocaEReinicia(contexto, armazenada, download, executavel);
}

ResultadoAtualizacao Verifica(ContextoCiclo& contexto) {
    auto& memoria = contexto.atualizacao;
    const auto versao = LeVersaoArmazenada(contexto.dados.QGenServidor);
    if (!versao)
        return {DesfechoAtualizacao::SemVersao, "", ""};
    const std::int32_t noServidor = NumeroVersao(*versao);
    const std::int32_t local = NumeroVersao(contexto.campos.VersaoExe);
    if (noServidor == 0 || local == 0 || local >= noServidor)
        return {DesfechoAtualizacao::EmDia, *versao, ""};

    // The stored length first: a build refused before, or too large, is never downloaded.
    const VersaoArmazenada armazenada{*versao, LeTamanhoArmazenado(contexto.dados.QGenServidor)};
    if (memoria.VersaoRecusada == armazenada.versao &&
        memoria.TamanhoRecusado == armazenada.tamanho)
        return {DesfechoAtualizacao::JaRecusada, armazenada.versao, ""};
    try {
        Instala(contexto, armazenada);
        // Not reached: the process ended.
        return {DesfechoAtualizacao::EmDia, armazenada.versao, ""};
    } catch (const FalhaLocal& e) {
        // Nothing wrong with the stored build: a later pass tries it again.
        Registra(contexto.logs,
                 "The update to version " + armazenada.versao + " was not installed: " + e.what());
        return {DesfechoAtualizacao::Recusada, armazenada.versao, e.what()};
    } catch (const AtualizacaoRecusada& e) {
        memoria.VersaoRecusada = armazenada.versao;
        memoria.TamanhoRecusado = armazenada.tamanho;
        Registra(contexto.logs,
                 "The update to version " + armazenada.versao + " was not installed: " + e.what());
        return {DesfechoAtualizacao::Recusada, armazenada.versao, e.what()};
    }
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
        numero = numero * 10 + (c - '0');
        if (numero > std::numeric_limits<std::int32_t>::max())
            return 0;
    }
    return static_cast<std::int32_t>(numero);
}

std::optional<platform::NumerosVersao> CamposVersao(std::string_view versao) {
    std::uint16_t numeros[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (versao.empty() || versao.front() != '.')
                return std::nullopt;
            versao.remove_prefix(1);
        }
        std::uint32_t numero = 0;
        std::size_t digitos = 0;
        while (digitos < versao.size() && versao[digitos] >= '0' && versao[digitos] <= '9') {
            numero = numero * 10 + static_cast<std::uint32_t>(versao[digitos] - '0');
            if (numero > 0xFFFF)
                return std::nullopt;
            ++digitos;
        }
        if (digitos == 0)
            return std::nullopt;
        numeros[i] = static_cast<std::uint16_t>(numero);
        versao.remove_prefix(digitos);
    }
    if (!versao.empty())
        return std::nullopt;
    return platform::NumerosVersao{numeros[0], numeros[1], numeros[2], numeros[3]};
}

fs::path ProximoNomeBackup(const ContextoCiclo& contexto) {
    auto pasta = contexto.maquina.PastaExecutavel();
    for (long numero = 1;; ++numero) {
        auto candidato = pasta / ("Replicorda_" + CompletaEsquerda(std::to_string(numero), 3, "0") +
                                  Extensao(contexto.maquina));
        if (!Existe(candidato))
            return candidato;
    }
}

bool ExecutaComando(ContextoCiclo& contexto, const std::string& arquivo,
                    const std::string& parametros) {
    // In the file's own folder: the update script names its files from there.
    return contexto.processos.CriaProcesso(platform::LinhaDeComando(arquivo, parametros),
                                           platform::CaminhoDeTexto(arquivo).parent_path());
}

ResultadoAtualizacao VerificaAtualizacao(ContextoCiclo& contexto) {
    auto& memoria = contexto.atualizacao;
    auto resultado = Verifica(contexto);
    // A build refused earlier keeps the reason it was refused for.
    if (resultado.desfecho == DesfechoAtualizacao::JaRecusada &&
        memoria.UltimaAtualizacao.versao == resultado.versao)
        resultado.motivo = memoria.UltimaAtualizacao.motivo;
    memoria.UltimaAtualizacao = resultado;
    if (resultado.desfecho == DesfechoAtualizacao::Recusada ||
        resultado.desfecho == DesfechoAtualizacao::JaRecusada)
        contexto.coletor.RecusaAtualizacao(resultado.versao, resultado.motivo);
    return resultado;
}

void ProvaCicloCompleto(ContextoCiclo& contexto) {
    const fs::path pasta = PastaTemp(contexto.maquina);
    if (!Existe(pasta / platform::NomeScriptAtualizacao()))
        return;
    try {
        // One line as the platform's scripts read it (cmd's SET /P wants its line end).
        platform::GravaArquivoAtomico(pasta / ArquivoProva,
                                      platform::TextoScript({contexto.campos.VersaoExe}));
    } catch (const std::exception& e) {
        Registra(contexto.logs, e.what());
    }
}

void RelataAtualizacaoNaoIniciada(ContextoCiclo& contexto) {
    auto& memoria = contexto.atualizacao;
    const fs::path marca = PastaTemp(contexto.maquina) / ArquivoFalha;
    std::optional<std::string> texto;
    try {
        texto = platform::LeArquivo(marca);
    } catch (const std::exception& e) {
        Registra(contexto.logs, e.what());
    }
    if (!texto)
        return;
    std::error_code ignorado;
    fs::remove(marca, ignorado);
    while (!texto->empty() && std::isspace(static_cast<unsigned char>(texto->back())))
        texto->pop_back();
    const auto espaco = texto->find(' ');
    const std::string versao = texto->substr(0, espaco);
    memoria.VersaoRecusada = versao;
    memoria.TamanhoRecusado = -1;
    if (espaco != std::string::npos) {
        try {
            memoria.TamanhoRecusado = std::stoll(texto->substr(espaco + 1));
        } catch (const std::exception&) {
        }
    }
    Registra(contexto.logs,
             "The update to version " + versao + " did not start; version " +
                 contexto.campos.VersaoExe +
                 " was put back and runs again. That build is not installed again until this "
                 "service restarts or the stored build changes");
}

} // namespace replicorda
