#include "FalhasTeste.h"
#include "platform/Codificacao.h"
#include "service/estado/EstadoCiclo.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

// One queue entry of an odd kind, alone in the batch. It ends either applied (its activity
// line written, the queue empty, the PDV changed) or logged and still queued (one error
// entry at its location with the detail, the PDV unchanged), and a queued one fails the
// same way in the next cycle.
struct Caso {
    const char* nome;
    test::Entrada entrada;
    // Run on the server and on the PDV before the cycle ("" for nothing).
    std::string noServidor, noPdv;
    bool aplicada;
    // Applied: its activity line; queued: the error entry's location.
    std::string linhaOuLocal;
    // Queued only: the detail of the error entry.
    std::string detalhe;
    // What the PDV then holds: a query and its result.
    std::string consulta, esperado;
};

const std::string Clausula100 = [] {
    std::string c = "WHERE BRR_BARRA = '7000000000001' AND BRR_BARRA NOT IN ('";
    c += std::string(100 - c.size() - 2, 'x') + "')";
    return c;
}();
const std::string BarrasDoTeste =
    "SELECT COALESCE(LIST(BRR_BARRA || '=' || PRD_CODIGO), '') FROM BARRAS WHERE BRR_BARRA "
    "STARTING WITH '7000'";
const std::string Produtos = "SELECT COUNT(*) FROM PRODUTOS";
const std::string Cores = "SELECT COALESCE(LIST(COR_CODIGO || '=' || COR_DESCRICAO || '=' || "
                          "COR_LEGENDA, '|'), '') FROM (SELECT * FROM COR WHERE COR_CODIGO > 1 "
                          "ORDER BY 1)";

std::vector<Caso> Casos() {
    const std::string barra = "INSERT INTO BARRAS VALUES ('7000000000001', 5)";
    std::vector<Caso> casos = {
        {"ClausulaIncompleta",
         {"BARRAS", "I", "WHERE BRR_BARRA = "},
         barra,
         "",
         false,
         "BARRAS",
         // Trailing blanks are not part of the value (a CHAR column pads with them).
         "Incluindo WHERE BRR_BARRA =",
         BarrasDoTeste,
         ""},
        {"AspaNaoFechada",
         {"BARRAS", "I", "WHERE BRR_BARRA = '7000000000001"},
         barra,
         "",
         false,
         "BARRAS",
         "Incluindo WHERE BRR_BARRA = '7000000000001",
         BarrasDoTeste,
         ""},
        {"SemWhere",
         {"BARRAS", "I", "BRR_BARRA = '7000000000001'"},
         barra,
         "",
         false,
         "BARRAS",
         "Incluindo BRR_BARRA = '7000000000001'",
         BarrasDoTeste,
         ""},
        {"Interrogacao",
         {"BARRAS", "I", "WHERE BRR_BARRA = ?"},
         barra,
         "",
         false,
         "BARRAS",
         "Incluindo WHERE BRR_BARRA = ?",
         BarrasDoTeste,
         ""},
        // A named marker is a parameter that nobody binds: null, so the clause selects no
        // row on either side and the entry ends as a deletion of nothing.
        {"MarcadorComNome",
         {"BARRAS", "I", "WHERE BRR_BARRA = :B"},
         barra,
         "",
         true,
         "Apagado Registro BARRAS\t\t\tCláusula: WHERE BRR_BARRA = :B",
         "",
         BarrasDoTeste,
         ""},
        {"SegundoComando",
         {"BARRAS", "D", "WHERE 1 = 1; DELETE FROM BARRAS"},
         "",
         barra,
         false,
         "BARRAS",
         "Apagando WHERE 1 = 1; DELETE FROM BARRAS",
         BarrasDoTeste,
         "7000000000001=5"},
        {"ExclusaoIncompleta",
         {"BARRAS", "D", "WHERE"},
         "",
         barra,
         false,
         "BARRAS",
         "Apagando WHERE",
         BarrasDoTeste,
         "7000000000001=5"},
        {"ColunaQueOPdvNaoTem",
         {"BARRAS", "D", "WHERE CID_NOME = 'x'"},
         "",
         barra,
         false,
         "BARRAS",
         "Apagando WHERE CID_NOME = 'x'",
         BarrasDoTeste,
         "7000000000001=5"},
        {"TabelaDesconhecida",
         {"NAO_EXISTE", "I", "WHERE 1 = 1"},
         "",
         "",
         false,
         "NAO_EXISTE",
         "Incluindo WHERE 1 = 1",
         BarrasDoTeste,
         ""},
        {"ExclusaoEmTabelaDesconhecida",
         {"NAO_EXISTE", "D", "WHERE 1 = 1"},
         "",
         "",
         false,
         "NAO_EXISTE",
         "Apagando WHERE 1 = 1",
         BarrasDoTeste,
         ""},
        {"NomeDeTabelaComComando",
         {"BARRAS; DROP TABLE BARRAS", "D", "WHERE 1 = 1"},
         "",
         barra,
         false,
         "BARRAS; DROP TABLE BARRAS",
         "Apagando WHERE 1 = 1",
         BarrasDoTeste,
         "7000000000001=5"},
        {"TabelaEmMinusculas",
         {"barras", "I", "WHERE BRR_BARRA = '7000000000001'"},
         barra,
         "",
         false,
         "barras",
         "Incluindo WHERE BRR_BARRA = '7000000000001'",
         BarrasDoTeste,
         ""},
        {"Clausula100Caracteres",
         {"BARRAS", "I", Clausula100},
         barra,
         "",
         true,
         "Atualizado Registro BARRAS\t\t\tCláusula: " + Clausula100,
         "",
         BarrasDoTeste,
         "7000000000001=5"},
        {"Clausula100CaracteresQueFalha",
         {"NAO_EXISTE", "I", Clausula100},
         "",
         "",
         false,
         "NAO_EXISTE",
         "Incluindo " + Clausula100,
         BarrasDoTeste,
         ""},
        {"TextoAcentuado",
         {"COR", "I", "WHERE COR_CODIGO = 5"},
         "INSERT INTO COR VALUES (5, 'Pêssego, Açaí e Maçã', 'ÇÃÉ')",
         "",
         true,
         "Atualizado Registro COR\t\t\tCláusula: WHERE COR_CODIGO = 5",
         "",
         Cores,
         "5=Pêssego, Açaí e Maçã=ÇÃÉ"},
        {"TextoComAspas",
         {"COR", "I", "WHERE COR_CODIGO = 6"},
         "INSERT INTO COR VALUES (6, 'D''Ávila \"aspas\" ''simples''', '''')",
         "",
         true,
         "Atualizado Registro COR\t\t\tCláusula: WHERE COR_CODIGO = 6",
         "",
         Cores,
         "6=D'Ávila \"aspas\" 'simples'='"},
        {"ClausulaComAcentoEAspas",
         {"COR", "I", "WHERE COR_DESCRICAO = 'Pão d''Água'"},
         "INSERT INTO COR VALUES (7, 'Pão d''Água', 'P')",
         "",
         true,
         "Atualizado Registro COR\t\t\tCláusula: WHERE COR_DESCRICAO = 'Pão d''Água'",
         "",
         Cores,
         "7=Pão d'Água=P"},
        {"ExclusaoComAcento",
         {"COR", "D", "WHERE COR_DESCRICAO = 'Maçã'"},
         "",
         "INSERT INTO COR VALUES (8, 'Maçã', 'M')",
         true,
         "Apagado Registro COR\t\t\tCláusula: WHERE COR_DESCRICAO = 'Maçã'",
         "",
         Cores,
         ""},
        {"ClausulaAcentuadaQueFalha",
         {"COR", "I", "WHERE COR_DESCRIÇÃO = 'Pão'"},
         "INSERT INTO COR VALUES (9, 'Pão', 'P')",
         "",
         false,
         "COR",
         "Incluindo WHERE COR_DESCRIÇÃO = 'Pão'",
         Cores,
         ""},
        // A product code that is there but cannot be read must not replicate whatever
        // product the procedure returns first.
        {"ProdutoSemBrancos",
         {"PRODUTOS", "I", "WHERE PRD_CODIGO=512"},
         "",
         "",
         false,
         "PRODUTOS",
         "Incluindo WHERE PRD_CODIGO=512",
         Produtos,
         "0"},
        {"ProdutoComOutraCondicao",
         {"PRODUTOS", "I", "WHERE PRD_CODIGO = 512 AND PRD_ATIVO = 1"},
         "",
         "",
         false,
         "PRODUTOS",
         "Incluindo WHERE PRD_CODIGO = 512 AND PRD_ATIVO = 1",
         Produtos,
         "0"},
        {"ProdutoEmHexadecimal",
         {"PRODUTOS", "I", "WHERE PRD_CODIGO = 0x1F"},
         "",
         "",
         false,
         "PRODUTOS",
         "Incluindo WHERE PRD_CODIGO = 0x1F",
         Produtos,
         "0"},
        {"ProdutoForaDaFaixa",
         {"PRODUTOS", "I", "WHERE PRD_CODIGO = 2147483648"},
         "",
         "",
         false,
         "PRODUTOS",
         "Incluindo WHERE PRD_CODIGO = 2147483648",
         Produtos,
         "0"},
        // Firebird's own tables are never deleted from, whatever the letter case.
        {"ExclusaoDeSessoes",
         {"MON$ATTACHMENTS", "D", "WHERE 1 = 1"},
         "",
         barra,
         false,
         "MON$ATTACHMENTS",
         "Apagando WHERE 1 = 1",
         BarrasDoTeste,
         "7000000000001=5"},
        {"ExclusaoDoCatalogo",
         {"rdb$roles", "D", "WHERE 1 = 1"},
         "",
         barra,
         false,
         "rdb$roles",
         "Apagando WHERE 1 = 1",
         BarrasDoTeste,
         "7000000000001=5"},
        {"ExclusaoDeUsuarios",
         {"\"SEC$USERS\"", "D", "WHERE SEC$USER_NAME = 'ZAVRE'"},
         "",
         barra,
         false,
         "\"SEC$USERS\"",
         "Apagando WHERE SEC$USER_NAME = 'ZAVRE'",
         BarrasDoTeste,
         "7000000000001=5"},
        // A deletion without a condition would empty the table.
        {"ExclusaoSemClausula",
         {"BARRAS", "D", ""},
         "",
         barra,
         false,
         "BARRAS",
         "Apagando ",
         BarrasDoTeste,
         "7000000000001=5"},
        {"ExclusaoComClausulaEmBranco",
         {"BARRAS", "D", "  \r\n\t"},
         "",
         barra,
         false,
         "BARRAS",
         "Apagando   \r\n\t",
         BarrasDoTeste,
         "7000000000001=5"},
        {"ExclusaoSoComComentario",
         {"BARRAS", "D", "/* WHERE 1 = 0 */ -- WHERE 1 = 0"},
         "",
         barra,
         false,
         "BARRAS",
         "Apagando /* WHERE 1 = 0 */ -- WHERE 1 = 0",
         BarrasDoTeste,
         "7000000000001=5"},
        {"ExclusaoComOutraPalavra",
         {"BARRAS", "D", "WHEREVER 1 = 1"},
         "",
         barra,
         false,
         "BARRAS",
         "Apagando WHEREVER 1 = 1",
         BarrasDoTeste,
         "7000000000001=5"},
        {"ExclusaoDepoisDeComentarios",
         {"BARRAS", "D", "/* x */ -- y\n where BRR_BARRA = '7000000000001'"},
         "",
         barra,
         true,
         "Apagado Registro BARRAS\t\t\tCláusula: /* x */ -- y\n where BRR_BARRA = "
         "'7000000000001'",
         "",
         BarrasDoTeste,
         ""},
        // An update whose server row is missing falls back to a deletion, with the same rule.
        {"AtualizacaoSemClausulaNemLinhaNoServidor",
         {"COR", "I", ""},
         "DELETE FROM COR",
         "INSERT INTO COR VALUES (8, 'Maçã', 'M')",
         false,
         "COR",
         "Apagando ",
         Cores,
         "8=Maçã=M"},
    };
    return casos;
}

class EntradasEstranhasTest : public test::FalhasTeste, public ::testing::WithParamInterface<Caso> {
protected:
    EntradasEstranhasTest() { SemRefresco(); }
};

TEST_P(EntradasEstranhasTest, AplicadaOuNoLogEAindaNaFila) {
    const Caso& caso = GetParam();
    if (!caso.noServidor.empty())
        ExecutaNoServidor(caso.noServidor);
    if (!caso.noPdv.empty())
        ExecutaNoPdv(caso.noPdv);
    Enfileira({caso.entrada});
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(ConsultaPdv(caso.consulta), caso.esperado);
    auto atividades = Atividades();
    auto escrita = [&](const std::string& linha) {
        return std::count(atividades.begin(), atividades.end(), linha);
    };
    if (caso.aplicada) {
        EXPECT_EQ(Fila(), "");
        EXPECT_EQ(escrita(caso.linhaOuLocal), 1) << caso.linhaOuLocal;
        EXPECT_EQ(Erros(), "");
        return;
    }
    EXPECT_EQ(Fila(), caso.entrada.clausula.value());
    EXPECT_EQ(escrita("Existem 1 registros pendentes"), 1);
    for (const auto& linha : atividades)
        EXPECT_EQ(linha.find("Cláusula: " + caso.entrada.clausula.value()), std::string::npos)
            << linha;
    auto erros = Erros();
    const std::string inicio = "09:05:07\t" + caso.linhaOuLocal + "\r\n";
    const std::string fim = "\r\n" + caso.detalhe + "\r\n\r\n";
    EXPECT_EQ(erros.rfind(inicio, 0), 0u) << erros;
    ASSERT_GE(erros.size(), inicio.size() + fim.size()) << erros;
    EXPECT_EQ(erros.substr(erros.size() - fim.size()), fim) << erros;
    EXPECT_GT(erros.size(), inicio.size() + fim.size()) << "no message: " << erros;

    // Tried again in the next cycle, failing the same way: counted in the status record,
    // but written to the error log only once a day.
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(Fila(), caso.entrada.clausula.value());
    EXPECT_EQ(Erros(), erros);
    const auto estado = LeEstado(ArquivoEstado(pasta.Caminho(), "CAIXA01"));
    ASSERT_TRUE(estado.has_value());
    EXPECT_EQ(estado->falhas, 1);
    // The next day's first failure is written to that day's file.
    relogio->agora.dia = 16;
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(platform::DeAnsi(test::LeBytes(pasta / "log" / platform::CaminhoDeTexto("Março") /
                                             "Replicorda" / "Erros" / "16-03-2019.txt")),
              erros);
}

INSTANTIATE_TEST_SUITE_P(Fila, EntradasEstranhasTest, ::testing::ValuesIn(Casos()),
                         [](const auto& info) { return std::string(info.param.nome); });

// A null-clause deletion of one table and an empty-clause update of another (whose server
// row is gone) leave both PDV tables whole and stay queued; the batch goes on, and a clause
// that asks for every row explicitly still deletes them all.
class ClausulaSemCondicaoTest : public test::FalhasTeste {};

TEST_F(ClausulaSemCondicaoTest, NaoEsvaziaTabelasEOLoteSegue) {
    SemRefresco();
    ExecutaNoServidor("DELETE FROM COR");
    ExecutaNoPdv("EXECUTE BLOCK AS BEGIN\n"
                 "INSERT INTO BARRAS VALUES ('7000000000001', 5);\n"
                 "INSERT INTO COR VALUES (8, 'Maçã', 'M');\n"
                 "INSERT INTO TAMANHOS VALUES (1, 'P');\n"
                 "INSERT INTO TAMANHOS VALUES (2, 'M');\nEND");
    Enfileira({{"BARRAS", "D", std::nullopt}, {"COR", "I", ""}, {"TAMANHOS", "D", "WHERE 1 = 1"}});
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(ConsultaPdv("SELECT COUNT(*) FROM BARRAS"), "1");
    EXPECT_EQ(ConsultaPdv("SELECT COUNT(*) FROM COR"), "1");
    EXPECT_EQ(ConsultaPdv("SELECT COUNT(*) FROM TAMANHOS"), "0");
    EXPECT_EQ(Fila("EXP_TABELA", ","), "BARRAS,COR");
    const std::string semCondicao = "The clause has no condition";
    auto erros = Erros();
    EXPECT_NE(erros.find("09:05:07\tBARRAS\r\n" + semCondicao), std::string::npos) << erros;
    EXPECT_NE(erros.find("09:05:07\tCOR\r\n" + semCondicao), std::string::npos) << erros;
}

} // namespace
} // namespace replicorda
