// The head office's queue report.

#include "OperadorTeste.h"
#include "ServicoTeste.h"
#include "service/operador/ComandosOperador.h"
#include "service/operador/ConsultaFila.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace replicorda {
namespace {

using platform::DataHora;

// Runs the queue report against a real queue, as a text table and as JSON, then against a database
// that cannot be opened. Entries are grouped by branch and register together, and the groups are
// listed by their oldest entry. The report must leave the server's database unchanged.
class ConsultaFilaTest : public test::OperadorTeste {};

TEST_F(ConsultaFilaTest, RelatorioDaFila) {
    // Table, operation, clause, branch, register, date and time, in code order.
    Enfileira({{"BARRAS", "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "10:00:00"},
               {"COR", "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "10:00:00"},
               {"BARRAS", "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "09:30:00"},
               {"BARRAS", "I", "WHERE 1 = 1", 1, 4, "2026-01-01", "23:00:00"},
               {"BARRAS", "I", "WHERE 1 = 1", 2, 3, "2026-01-03", "07:00:00"},
               {"COR", "I", "WHERE 1 = 1", 2, 3, "2026-01-03", "07:00:00"}});
    const auto antes = Conteudo(bancoServidor);
    std::ostringstream saida, erro;
    EXPECT_EQ(ComandoRelatorioFila(*maquina, configuracao, false, saida, erro), 0) << erro.str();
    // Register 3 appears once for each branch. Branch 1 has three entries there, and its oldest is
    // 09:30, queued third, so the earliest date counts and not the first code. Register 4 precedes
    // it because 2026-01-01 23:00 is earlier.
    EXPECT_EQ(saida.str(), "  Branch   Register   Pending  Oldest entry\n"
                           "       1          4         1  2026-01-01 23:00:00\n"
                           "       1          3         3  2026-01-02 09:30:00\n"
                           "       2          3         2  2026-01-03 07:00:00\n"
                           "6 entries pending for 3 registers\n");
    saida.str("");
    EXPECT_EQ(ComandoRelatorioFila(*maquina, configuracao, true, saida, erro), 0);
    auto j = nlohmann::json::parse(saida.str());
    ASSERT_EQ(j["registers"].size(), 3u);
    // Index 1 is the second row of the table above: both forms keep the same order.
    EXPECT_EQ(j["registers"][1]["branch"], 1);
    EXPECT_EQ(j["registers"][1]["register"], 3);
    EXPECT_EQ(j["registers"][1]["pending"], 3);
    EXPECT_EQ(j["registers"][1]["oldest"], "2026-01-02T09:30:00");
    EXPECT_EQ(Conteudo(bancoServidor), antes);

    // The named database does not exist, so the report returns 1 and explains itself on the error
    // stream.
    GravaSysemp(servidor.Porta(), (pasta / "nao_existe.fdb").string());
    saida.str("");
    EXPECT_EQ(ComandoRelatorioFila(*maquina, configuracao, false, saida, erro), 1);
    EXPECT_NE(erro.str().find("the queue could not be read"), std::string::npos);
}

} // namespace
} // namespace replicorda
