/*
 * Deletes the queue rows of a commit block in few statements and reports each entry's outcome.
 * Acrescenta fills pendentes_; Envia copies the keys to chaves_, so that one index names the same
 * entry in both, and runs Juntas over the whole range. On a refusal Juntas asks PosicaoDaFalha for
 * the entry and splits the range around it, or falls back to UmaAUma. Outcomes gather in each
 * entry's `erro`, and logging starts after the last deletion was tried.
 */
#include "service/ExclusoesDoBloco.h"

#include "db/Comando.h"
#include "db/Consulta.h"
#include "db/ErroBanco.h"

#include <charconv>
#include <exception>
#include <utility>

namespace replicorda {
namespace {

// The transaction's context variable that the block sets before each deletion.
constexpr const char* Marca = "REPLICORDA_APAGANDO";

} // namespace

void ExclusoesDoBloco::Acrescenta(const EntradaExportacao& entrada, std::string codigoText,
                                  std::string filialText, std::string caixaText) {
    Pendente p{entrada, std::move(codigoText), std::move(filialText), std::move(caixaText),
               0,       std::nullopt};
    // Reserved while the block still runs, so the outcome line that Envia writes later falls
    // between this entry's earlier lines and those of the next entry.
    if (linhas_)
        p.trecho = linhas_->Reserva();
    pendentes_.push_back(std::move(p));
}

std::string ExclusoesDoBloco::TextoDoBloco(const std::vector<EntradaExportacao>& entradas,
                                           std::size_t inicio, std::size_t fim, int envio) {
    // The keys are the integers read from the queue's own rows: written as decimal
    // literals, nothing of a text reaches the statement.
    std::string texto = "EXECUTE BLOCK AS\r\nDECLARE N INTEGER;\r\nBEGIN\r\n";
    // The index is counted from the start of the vector, not from `inicio`: entry 3 of send 2 is
    // marked '2/3', and the number read back indexes pendentes_ directly.
    const std::string prefixo = std::to_string(envio) + "/";
    for (std::size_t i = inicio; i < fim; ++i) {
        const auto& e = entradas[i];
        texto += "N = RDB$SET_CONTEXT('USER_TRANSACTION', '" + std::string(Marca) + "', '" +
                 prefixo + std::to_string(i) + "');\r\n";
        texto += "DELETE FROM EXPORTAPAF WHERE EXP_CODIGO = " + std::to_string(e.codigo) +
                 " AND EXP_FILIAL = " + std::to_string(e.filial) +
                 " AND EXP_CAIXA = " + std::to_string(e.caixa) + ";\r\n";
    }
    return texto + "END\r\n";
}

std::string ExclusoesDoBloco::SemPosicaoNoBloco(const std::string& texto) {
    // The server adds the block's position as the last line of the text, after a line
    // break of its own (a bare LF when it follows a trigger's position).
    static constexpr std::string_view linha = "At block line: ";
    const auto quebra = texto.rfind('\n');
    if (quebra == std::string::npos || texto.compare(quebra + 1, linha.size(), linha) != 0)
        return texto;
    // Cuts the CR too when there is one: "A\r\nAt block line: 4" has its LF at 2 and CR at 1, so
    // "A" remains.
    const std::size_t fim = quebra > 0 && texto[quebra - 1] == '\r' ? quebra - 1 : quebra;
    return texto.substr(0, fim);
}

std::optional<std::size_t> ExclusoesDoBloco::PosicaoDaFalha() {
    auto& dados = contexto_.dados;
    db::Consulta consulta(dados.DadosServidor, &dados.TRServidor);
    consulta.Adiciona("SELECT RDB$GET_CONTEXT('USER_TRANSACTION', '" + std::string(Marca) +
                      "') FROM RDB$DATABASE");
    consulta.Abre();
    const std::string valor = consulta.Texto(0);
    const std::string prefixo = std::to_string(envios_) + "/";
    // A block that failed before its first mark leaves the value of an earlier send, such as '1/4'
    // while envios_ is 2; the prefix keeps that from being blamed on this send.
    if (valor.compare(0, prefixo.size(), prefixo) != 0)
        return std::nullopt;
    std::size_t posicao = 0;
    const char* fim = valor.data() + valor.size();
    const auto [resto, erro] = std::from_chars(valor.data() + prefixo.size(), fim, posicao);
    if (erro != std::errc() || resto != fim)
        return std::nullopt;
    return posicao;
}

void ExclusoesDoBloco::UmaAUma(std::size_t inicio, std::size_t fim) {
    for (std::size_t i = inicio; i < fim; ++i) {
        auto& p = pendentes_[i];
        try {
            // A failure stays with its entry and the loop goes on; an empty range does nothing.
            ExecutaApagaExporta(contexto_, p.codigo, p.filial, p.caixa);
        } catch (const std::exception& e) {
            p.erro = e.what();
        }
    }
}

void ExclusoesDoBloco::Juntas(std::size_t inicio, std::size_t fim) {
    auto& dados = contexto_.dados;
    // With five entries and entry 2 refused, send 1 covers 0 to 4, the recursive call sends 0 and
    // 1, and the loop goes on with 3 and 4. A range of one or none leaves the loop for UmaAUma.
    while (fim - inicio > 1) {
        ++envios_;
        try {
            db::Comando bloco(dados.DadosServidor, &dados.TRServidor);
            bloco.DefineTexto(TextoDoBloco(chaves_, inicio, fim, envios_));
            bloco.Executa();
            return;
        } catch (const db::ErroBanco& e) {
            std::optional<std::size_t> posicao;
            try {
                posicao = PosicaoDaFalha();
            } catch (const std::exception&) {
            }
            // A position inside the range makes both remaining parts shorter, which is what ends
            // the loop and the recursion; without one, the whole range is deleted singly.
            if (!posicao || *posicao < inicio || *posicao >= fim)
                break;
            pendentes_[*posicao].erro = SemPosicaoNoBloco(e.what());
            // The block was undone as a whole: those before the refused one go again.
            Juntas(inicio, *posicao);
            inicio = *posicao + 1;
        } catch (const std::exception&) {
            break;
        }
    }
    UmaAUma(inicio, fim);
}

void ExclusoesDoBloco::Envia() {
    if (pendentes_.empty())
        return;
    chaves_.clear();
    for (const auto& p : pendentes_)
        chaves_.push_back(p.entrada);
    Juntas(0, pendentes_.size());

    // Emptied before any logging, so a log failure that propagates leaves no entry to be deleted
    // again by the next call.
    auto pendentes = std::move(pendentes_);
    pendentes_.clear();
    std::optional<Logs::Retencao> retencao;
    if (linhas_)
        retencao.emplace(contexto_.logs, *linhas_);
    // Every entry is closed and its line tried, even after one line failed: their deletions
    // are already made. The first failure is passed on afterwards.
    std::exception_ptr primeiraFalha;
    for (const auto& p : pendentes) {
        const auto& e = p.entrada;
        contexto_.coletor.InicioEntrada(e.codigo, e.filial, e.caixa, e.tabela, e.operacao,
                                        e.conteudo);
        Logs::EntradaFila falhas(contexto_.logs, {e.codigo, e.filial, e.caixa}, e.tabela);
        std::optional<LinhasRetidas::NoTrecho> trecho;
        if (linhas_)
            trecho.emplace(*linhas_, p.trecho);
        try {
            if (p.erro)
                contexto_.logs.GravaErro(e.tabela, *p.erro, DetalheApagaExporta);
            else
                contexto_.logs.GravaAtividade(LinhaApagaExporta(p.codigo, p.filial, p.caixa));
        } catch (...) {
            if (!primeiraFalha)
                primeiraFalha = std::current_exception();
        }
        // The entry's result follows its deletion alone: a line that could not be logged does not
        // make it a failed one.
        contexto_.coletor.FimEntrada(!p.erro, true);
    }
    if (primeiraFalha)
        std::rethrow_exception(primeiraFalha);
}

} // namespace replicorda
