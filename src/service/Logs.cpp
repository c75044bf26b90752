#include "service/Logs.h"

#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <system_error>

namespace replicorda {
namespace {

using platform::DataHora;

void CriaPasta(const std::filesystem::path& pasta) {
    // A folder that cannot be created shows up as a failure to open the day file.
    std::error_code ignorado;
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
    for (unsigned char c : mensagem)
        if (c > 0x20)
            return false;
    return true;
}

constexpr const char* FimLinha = "\r\n";

int NumeroDia(const DataHora& data) {
    return data.ano * 10000 + data.mes * 100 + data.dia;
}

// What makes two failures of an entry the same: the location, the detail and the message
// with its numbers set aside, since the server's messages carry counters that change at
// every attempt ("concurrent transaction number is 1234").
std::size_t Resumo(std::string_view local, std::string_view mensagem, std::string_view detalhe) {
    std::string texto;
    texto.reserve(local.size() + mensagem.size() + detalhe.size() + 2);
    texto.append(local).append(1, '\0');
    for (std::size_t i = 0; i < mensagem.size(); ++i) {
        const bool digito = mensagem[i] >= '0' && mensagem[i] <= '9';
        if (!digito)
            texto.push_back(mensagem[i]);
        else if (i == 0 || mensagem[i - 1] < '0' || mensagem[i - 1] > '9')
            texto.push_back('#');
    }
    texto.append(1, '\0').append(detalhe);
    return std::hash<std::string>{}(texto);
}

std::chrono::sys_days DiaCivil(int ano, int mes, int dia) {
    return std::chrono::sys_days{std::chrono::year{ano} / mes / dia};
}

// The date of a day file's name ("dd-mm-yyyy.txt") in the folder of month `mes`; nothing
// for any other name, or a date that does not exist or belongs to another month.
std::optional<std::chrono::sys_days> DataDoArquivo(const std::string& nome, int mes) {
    if (nome.size() != 14 || nome[2] != '-' || nome[5] != '-' || nome.compare(10, 4, ".txt") != 0)
        return std::nullopt;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
        if (nome[i] < '0' || nome[i] > '9')
            return std::nullopt;
    const int d = std::stoi(nome.substr(0, 2));
    const int m = std::stoi(nome.substr(3, 2));
    const int a = std::stoi(nome.substr(6, 4));
    const std::chrono::year_month_day data{std::chrono::year{a}, std::chrono::month(m),
                                           std::chrono::day(d)};
    if (!data.ok() || m != mes)
        return std::nullopt;
    return std::chrono::sys_days{data};
}

} // namespace

std::string NomeMes(const DataHora& data) {
    static constexpr std::array<const char*, 12> nomes = {
        "Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
        "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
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
    std::snprintf(nome, sizeof nome, "%02d-%02d-%04d.txt", data.dia, data.mes, data.ano);
    return pasta / nome;
}

bool Logs::GravaAtividade(std::string_view mensagem) const {
    if (!logAtividades_ || silenciado_)
        return false;
    // The day is fixed when the call begins; the stamp is taken when the line is written.
    auto arquivo = ArquivoDoDia("Atividade", relogio_.Agora());
    std::string linha;
    if (!EhBranca(mensagem))
        linha =
            CarimboHora(relogio_.Agora(), relogio_.SeparadorHora()) + "\t" + std::string(mensagem);
    LinhaLog saida;
    saida.arquivo = std::move(arquivo);
    saida.bytes = platform::ParaPaginaSistema(linha + FimLinha);
    if (diario_ && !linha.empty()) {
        saida.diario = diario_;
        saida.mensagem = std::string(mensagem);
    }
    Escreve(std::move(saida));
    return true;
}

bool Logs::GravaErro(std::string_view local, std::string_view mensagem,
                     std::string_view detalhe) const {
    if (observador_)
        observador_(local, mensagem);
    if (silenciado_)
        return false;
    const auto data = relogio_.Agora();
    const int dia = NumeroDia(data);
    std::optional<std::size_t> resumo;
    if (entradaAtual_) {
        entradaFalhou_ = true;
        if (dia != diaLembrado_) {
            // A new day file: every entry is written again, and those that have not failed
            // since yesterday are forgotten as they fail no more.
            std::erase_if(lembradas_, [dia](const auto& par) { return par.second.dia != dia; });
            diaLembrado_ = dia;
        }
        resumo = Resumo(local, mensagem, detalhe);
        auto lembrada = lembradas_.find(*entradaAtual_);
        if (lembrada != lembradas_.end() && lembrada->second.dia == dia &&
            lembrada->second.resumo == *resumo)
            return false;
    }
    LinhaLog saida;
    saida.arquivo = ArquivoDoDia("Erros", data);
    if (diario_) {
        // Sent before the file is written: a full disk does not keep it from the journal.
        std::vector<platform::CampoDiario> campos = {{"REPLICORDA_LOCATION", std::string(local)}};
        if (entradaAtual_) {
            campos.push_back({"REPLICORDA_ENTRY", std::to_string(entradaAtual_->codigo)});
            campos.push_back({"REPLICORDA_BRANCH", std::to_string(entradaAtual_->filial)});
            campos.push_back({"REPLICORDA_REGISTER", std::to_string(entradaAtual_->caixa)});
            campos.push_back({"REPLICORDA_TABLE", tabelaAtual_});
        }
        std::string texto(mensagem);
        if (!detalhe.empty())
            texto += "\n" + std::string(detalhe);
        saida.diario = diario_;
        saida.prioridade = platform::PrioridadeDiario::Erro;
        saida.mensagem = std::move(texto);
        saida.campos = std::move(campos);
    }
    std::string entrada = CarimboHora(relogio_.Agora(), relogio_.SeparadorHora()) + "\t" +
                          std::string(local) + FimLinha;
    entrada += std::string(mensagem) + FimLinha;
    if (!detalhe.empty())
        entrada += std::string(detalhe) + FimLinha;
    entrada += FimLinha;
    saida.bytes = platform::ParaPaginaSistema(entrada);
    Escreve(std::move(saida));
    // Remembered once written: an entry that could not be written is tried again.
    if (resumo && (lembradas_.size() < MaximoEntradasLembradas || lembradas_.count(*entradaAtual_)))
        lembradas_[*entradaAtual_] = {dia, *resumo};
    return true;
}

Logs::EntradaFila::EntradaFila(const Logs& logs, ChaveEntrada chave, std::string_view tabela)
    : logs_(logs), entradaAnterior_(logs.entradaAtual_), tabelaAnterior_(logs.tabelaAtual_),
      falhouAnterior_(logs.entradaFalhou_) {
    logs_.entradaAtual_ = chave;
    logs_.tabelaAtual_ = tabela;
    logs_.entradaFalhou_ = false;
}

Logs::EntradaFila::~EntradaFila() {
    if (!logs_.entradaFalhou_ && !adiada_ && logs_.entradaAtual_)
        logs_.lembradas_.erase(*logs_.entradaAtual_);
    logs_.entradaAtual_ = std::move(entradaAnterior_);
    logs_.tabelaAtual_ = std::move(tabelaAnterior_);
    logs_.entradaFalhou_ = falhouAnterior_;
}

void Logs::Escreve(LinhaLog linha) const {
    if (retidas_) {
        // A file that cannot be written fails the call that made the line, as when it is
        // written at once: the caller's failure path runs at the same point.
        platform::AcrescentaArquivo(linha.arquivo, {});
        retidas_->Acrescenta(std::move(linha));
    } else
        linha.Escreve();
}

Logs::Retencao::Retencao(const Logs& logs, LinhasRetidas& linhas)
    : logs_(logs), anterior_(logs.retidas_) {
    logs_.retidas_ = &linhas;
}

Logs::Retencao::~Retencao() {
    logs_.retidas_ = anterior_;
}

void Logs::ApagaDiasAntigos(int dias) const {
    if (dias <= 0 || silenciado_)
        return;
    const auto agora = relogio_.Agora();
    const int hoje = NumeroDia(agora);
    if (hoje == diaLimpeza_)
        return;
    diaLimpeza_ = hoje;
    std::string falhas;
    try {
        const auto limite = DiaCivil(agora.ano, agora.mes, agora.dia) - std::chrono::days(dias);
        const auto pastaLog = maquina_.PastaExecutavel() / "log";
        for (int mes = 1; mes <= 12; ++mes) {
            const auto pastaMes = pastaLog / platform::CaminhoDeTexto(NomeMes({2000, mes, 1}));
            for (const char* tipo : {"Atividade", "Erros"}) {
                const auto pasta = pastaMes / "Replicorda" / tipo;
                std::error_code erro;
                if (!std::filesystem::is_directory(pasta, erro))
                    continue;
                for (std::filesystem::directory_iterator it(pasta, erro), fim; !erro && it != fim;
                     it.increment(erro)) {
                    const auto data =
                        DataDoArquivo(platform::TextoDeCaminho(it->path().filename()), mes);
                    std::error_code apagando;
                    if (!data || *data >= limite || !it->is_regular_file(apagando))
                        continue;
                    if (!std::filesystem::remove(it->path(), apagando) && apagando)
                        falhas += platform::TextoDeCaminho(it->path()) + ": " + apagando.message() +
                                  FimLinha;
                }
                if (erro)
                    falhas += platform::TextoDeCaminho(pasta) + ": " + erro.message() + FimLinha;
            }
        }
    } catch (const std::exception& e) {
        falhas += std::string(e.what()) + FimLinha;
    }
    if (falhas.empty())
        return;
    falhas.resize(falhas.size() - 2);
    try {
        GravaErro("Logs", "Cannot delete old day files:\r\n" + falhas, "");
    } catch (...) {
        // The error log itself cannot be written: the cycle's own failures will say so.
    }
}

} // namespace replicorda
