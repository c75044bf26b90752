/*
 * Turns the round trips counted on each connection into totals per database, then into figures per
 * queue entry and Markdown tables. Classifica builds the totals for one run, and the other
 * functions work on a list of finished runs. A run with zero entries is the baseline of its
 * program: its figures are shown as they are and subtracted from those of the program's queue
 * runs. The list must therefore hold an empty cycle for each program that has a queue run in it,
 * or the lookup throws.
 */
#include "IdasVoltas.h"

#include "Medicao.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace replicorda::bench {
namespace {

// Finds the baseline by a linear search, and the first empty cycle of the program wins if there
// are several. The reference points into `todas`, so it is good only while that vector lives
// unchanged.
const Contagem& Vazio(const std::string& programa, const std::vector<Contagem>& todas) {
    for (const auto& c : todas)
        if (c.programa == programa && c.entradas == 0)
            return c;
    throw std::logic_error("No counted empty cycle for " + programa);
}

// Names of the remote protocol's operations that a cycle sends.
std::string NomeOperacao(int operacao) {
    static const std::map<int, std::string> nomes = {{1, "connect"},
                                                     {6, "disconnect"},
                                                     {19, "attach"},
                                                     {21, "detach"},
                                                     {29, "start transaction"},
                                                     {30, "commit"},
                                                     {31, "rollback"},
                                                     {34, "create blob"},
                                                     {35, "open blob"},
                                                     {36, "get segment"},
                                                     {37, "put segment"},
                                                     {39, "close blob"},
                                                     {40, "database info"},
                                                     {42, "transaction info"},
                                                     {44, "batch segments"},
                                                     {50, "commit retaining"},
                                                     {56, "open blob 2"},
                                                     {57, "create blob 2"},
                                                     {62, "allocate statement"},
                                                     {63, "execute"},
                                                     {64, "execute immediate"},
                                                     {65, "fetch"},
                                                     {67, "free statement"},
                                                     {68, "prepare"},
                                                     {70, "statement info"},
                                                     {76, "execute2"},
                                                     {86, "rollback retaining"},
                                                     {92, "continue authentication"}};
    auto i = nomes.find(operacao);
    // A number without a name still gets a readable row, such as "operation 99", so a new
    // operation does not break the table.
    return i != nomes.end() ? i->second : "operation " + std::to_string(operacao);
}

// What a counted run's figures are divided by: its applied entries, or its entries when
// none applied (a queue of failing entries).
double Divisor(const Contagem& c) {
    // With 40 of 50 entries applied this gives 40, and with none applied it gives 50. It would be
    // zero for an empty cycle, so callers branch on `entradas == 0` before they divide.
    return static_cast<double>(c.aplicadas > 0 ? c.aplicadas : c.entradas);
}

} // namespace

// Assigns each connection to one database by searching its opening text for a known name. The
// order of the tests matters: the first match wins, so a text that holds both file paths counts as
// PDV. What matches nothing goes to `outras` instead of being dropped.
IdasVoltas Classifica(const std::vector<ContaIdasVoltas::Conexao>& conexoes,
                      const std::string& arquivoServidor, const std::string& arquivoPdv) {
    IdasVoltas r;
    for (const auto& c : conexoes) {
        ++r.conexoes;
        std::string nome;
        if (c.inicio.find("Senha_Gestaro") != std::string::npos) {
            r.cofre += c.idasVoltas;
            nome = "vault";
        } else if (c.inicio.find(arquivoPdv) != std::string::npos) {
            r.pdv += c.idasVoltas;
            nome = "PDV";
        } else if (c.inicio.find(arquivoServidor) != std::string::npos) {
            r.servidor += c.idasVoltas;
            nome = "server";
        } else {
            r.outras += c.idasVoltas;
            nome = "other";
        }
        // Connections to the same database are merged here: two PDV connections with 3 and 4 round
        // trips for one operation give 7 under that pair.
        for (const auto& [operacao, n] : c.porOperacao)
            r.porPasso[{nome, operacao}] += n;
    }
    return r;
}

// Gives the extra round trips one entry costs beyond the fixed cost of a cycle. For example, a
// total of 130 against 30 for the empty cycle, with 50 applied, gives 2. An empty cycle returns 0
// before the division.
double PorEntrada(const Contagem& contagem, const std::vector<Contagem>& todas) {
    if (contagem.entradas == 0)
        return 0;
    return static_cast<double>(contagem.idasVoltas.Total() -
                               Vazio(contagem.programa, todas).idasVoltas.Total()) /
           Divisor(contagem);
}

std::string TabelaIdasVoltas(const std::vector<Contagem>& contagens) {
    std::ostringstream s;
    s << "| program | run | connections | vault | server | PDV | total | server CPU ms | wall ms "
         "|\n"
         "|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& c : contagens) {
        const auto& v = c.idasVoltas;
        // Baseline rows are printed undivided, with CPU and wall time multiplied by 1000 to match
        // the millisecond headings.
        if (c.entradas == 0) {
            s << "| " << c.programa << " | empty cycle (per cycle) | " << v.conexoes << " | "
              << v.cofre << " | " << v.servidor << " | " << v.pdv << " | " << v.Total() << " | "
              << Fixo(c.cpuServidor * 1000, 1) << " | " << Fixo(c.parede * 1000, 1);
        } else {
            const auto& vazio = Vazio(c.programa, contagens);
            const auto& z = vazio.idasVoltas;
            // For 12 round trips against 10 in the empty cycle and 40 applied entries, this prints
            // 0.05.
            auto por = [&](long a, long b) {
                return Fixo(static_cast<double>(a - b) / Divisor(c), 2);
            };
            // The connections column is the raw count of the run, while the columns after it are
            // less the baseline and divided.
            s << "| " << c.programa << " | " << NomeTipo(c.tipo)
              << (c.aplicadas > 0 ? " (per applied entry, " : " (per entry, none applied, ")
              << c.aplicadas << " of " << c.entradas << " entries applied, less the empty cycle) | "
              << v.conexoes << " | " << por(v.cofre, z.cofre) << " | "
              << por(v.servidor, z.servidor) << " | " << por(v.pdv, z.pdv) << " | "
              << por(v.Total(), z.Total()) << " | "
              << Fixo((c.cpuServidor - vazio.cpuServidor) * 1000 / Divisor(c), 3) << " | "
              << Fixo((c.parede - vazio.parede) * 1000 / Divisor(c), 3);
        }
        // The note is written before the closing bar, so it stays in the last cell and the row
        // keeps its number of columns.
        if (v.outras > 0)
            s << " (" << v.outras << " on connections to no known database)";
        s << " |\n";
    }
    return s.str();
}

} // namespace replicorda::bench

namespace replicorda::bench {

// Breaks the figures down by connection and operation, for the queue runs of one type. Empty
// cycles are picked whatever their type, because they serve as the baseline. The columns are
// pointers into `contagens`, which must not change while the table is built.
std::string TabelaPassos(const std::vector<Contagem>& contagens, Tipo tipo) {
    std::vector<const Contagem*> colunas; // per program: the empty cycle, then the queue
    for (const std::string programa : {"floor", "service"})
        for (const auto& c : contagens)
            if (c.programa == programa && (c.entradas == 0 || c.tipo == tipo))
                colunas.push_back(&c);
    // The map serves as a sorted set, and its bool is never read. It gathers the steps of all
    // chosen runs, so a step seen in just one of them still gets a row, ordered by connection name
    // and then operation number.
    std::map<std::pair<std::string, int>, bool> passos;
    for (const auto* c : colunas)
        for (const auto& [passo, n] : c->idasVoltas.porPasso)
            passos[passo] = true;
    std::ostringstream s;
    s << "| connection | opening operation |";
    for (const auto* c : colunas)
        s << " " << c->programa
          << (c->entradas == 0 ? std::string(" empty cycle")
                               : " per applied " + std::string(NomeTipo(tipo)) + " entry")
          << " |";
    s << "\n|---|---|";
    for (std::size_t i = 0; i < colunas.size(); ++i)
        s << "---:|";
    s << "\n";
    for (const auto& [passo, _] : passos) {
        s << "| " << passo.first << " | " << NomeOperacao(passo.second) << " |";
        for (const auto* c : colunas) {
            // A run that never sent this operation counts as zero. The lookup uses find because
            // the run is const and must not gain an entry.
            auto valor = [&](const Contagem& k) {
                auto i = k.idasVoltas.porPasso.find(passo);
                return i == k.idasVoltas.porPasso.end() ? 0L : i->second;
            };
            // A step that occurs only in the empty cycle comes out negative in the queue column: 0
            // less 4, over 40 entries, is -0.10.
            if (c->entradas == 0)
                s << " " << valor(*c) << " |";
            else
                s << " "
                  << Fixo(static_cast<double>(valor(*c) - valor(Vazio(c->programa, contagens))) /
                              Divisor(*c),
                          2)
                  << " |";
        }
        s << "\n";
    }
    return s.str();
}

} // namespace replicorda::bench
