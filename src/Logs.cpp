/*
 * Writes the activity and error logs. Each entry goes the same way: the clock gives the day, the
 * folders down to that day's file are created as needed, and the text is built in memory,
 * converted to the system code page and appended in one call. An error entry also goes to the
 * observer, ahead of the check that may keep it off the disk.
 */
#include "Logs.h"

#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <array>
#include <cstdio>
#include <system_error>

namespace replicorda {
namespace {

using platform::DataHora;

void CriaPasta(const std::filesystem::path& pasta) {
    // A folder that cannot be created shows up as a failure to open the day file.
    std::error_code ignorado;
    // Creates one level only, which is why the callers repeat it after each step down the path; a
    // folder already there is no error.
    std::filesystem::create_directory(pasta, ignorado);
}

std::string DoisDigitos(int n) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%02d", n);
    return texto;
}

std::string CarimboHora(const DataHora& agora, const std::string& separador) {
    return DoisDigitos(agora.hora) + separador + DoisDigitos(agora.minuto) + separador +
           DoisDigitos(agora.segundo);
}

bool EhBranca(std::string_view mensagem) {
    // Read as unsigned, so bytes from 0x80 up (accented letters) count as text; an empty message
    // is blank.
    for (unsigned char c : mensagem)
        if (c > 0x20)
            return false;
    return true;
}

constexpr const char* FimLinha = "\r\n";

} // namespace

std::string NomeMes(const DataHora& data) {
    static constexpr std::array<const char*, 12> nomes = {
        "Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
        "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    // A month outside 1 to 12 throws std::out_of_range: for month 0 the cast turns -1 into a huge
    // index.
    return nomes.at(static_cast<std::size_t>(data.mes - 1));
}

std::filesystem::path Logs::PastaLog() const {
    return PastaLog(relogio_.Agora());
}

std::filesystem::path Logs::PastaLog(const DataHora& data) const {
    auto pasta = maquina_.PastaExecutavel() / "log";
    CriaPasta(pasta);
    pasta /= platform::CaminhoDeTexto(NomeMes(data));
    CriaPasta(pasta);
    pasta /= "Replicorda";
    CriaPasta(pasta);
    return pasta / "";
}

std::filesystem::path Logs::ArquivoDoDia(const char* subpasta, const DataHora& data) const {
    auto pasta = PastaLog(data) / subpasta;
    CriaPasta(pasta);
    char nome[32];
    // The month folder carries no year, so the file name does: 5 March 2024 gives 05-03-2024.txt.
    std::snprintf(nome, sizeof nome, "%02d-%02d-%04d.txt", data.dia, data.mes, data.ano);
    return pasta / nome;
}

bool Logs::GravaAtividade(std::string_view mensagem) const {
    if (!logAtividades_ || silenciado_)
        return false;
    // The day is fixed when the call begins; the stamp is taken when the line is written.
    auto arquivo = ArquivoDoDia("Atividade", relogio_.Agora());
    std::string linha;
    // A blank message gives a bare line end without a stamp; Sincroniza uses this as a spacer
    // between cycles.
    if (!EhBranca(mensagem))
        linha =
            CarimboHora(relogio_.Agora(), relogio_.SeparadorHora()) + "\t" + std::string(mensagem);
    platform::AcrescentaArquivo(arquivo, platform::ParaPaginaSistema(linha + FimLinha));
    return true;
}

bool Logs::GravaErro(std::string_view local, std::string_view mensagem,
                     std::string_view detalhe) const {
    // Called before the silence check, so the status record learns of the failure even when no
    // file is written.
    if (observador_)
        observador_(local, mensagem);
    if (silenciado_)
        return false;
    auto arquivo = ArquivoDoDia("Erros", relogio_.Agora());
    std::string entrada = CarimboHora(relogio_.Agora(), relogio_.SeparadorHora()) + "\t" +
                          std::string(local) + FimLinha;
    entrada += std::string(mensagem) + FimLinha;
    if (!detalhe.empty())
        entrada += std::string(detalhe) + FimLinha;
    entrada += FimLinha;
    platform::AcrescentaArquivo(arquivo, platform::ParaPaginaSistema(entrada));
    return true;
}

} // namespace replicorda
