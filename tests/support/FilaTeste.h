#pragma once
// The head office's export queue (EXPORTAPAF) as the tests, the demo and the benchmark fill
// and read it: one INSERT per entry, its code from the queue's generator unless the entry
// names one; the queue read back in code order; and a trigger that keeps the cycle's own
// parameter refresh out of the queue. Texts only: the caller runs them where it likes.

#include <optional>
#include <string>
#include <vector>

namespace replicorda::test {

// One queue entry; by default for register 3 of branch 1, queued at 08:00 on 2026-01-01.
struct Entrada {
    std::string tabela;
    std::string operacao;
    std::optional<std::string> clausula; // nothing: NULL
    int filial = 1;
    int caixa = 3;
    std::string data = "2026-01-01";
    std::string hora = "08:00:00";
    std::optional<int> codigo = std::nullopt; // nothing: the next value of GEN_EXPORTAPAF
};

// The INSERT that queues `entrada`, without a closing semicolon.
std::string InsercaoNaFila(const Entrada& entrada);

// One EXECUTE BLOCK that queues `entradas` in this order: one statement for the lot.
std::string BlocoNaFila(const std::vector<Entrada>& entradas);

// A query of one text: the queue in code order, each entry as `coluna` (an expression over
// EXPORTAPAF's columns), joined by `separador`; "" when the queue is empty.
std::string ConsultaDaFila(const std::string& coluna, const std::string& separador);

// A trigger that deletes the parameter refresh entry (table PARAMETROS), which every cycle
// queues, as soon as it is queued: the queue then holds only what the test put there.
std::string GatilhoSemRefresco();

} // namespace replicorda::test
