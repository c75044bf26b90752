/*
 * Applies replication entries as the service does and checks what reaches the PDV database, the
 * activity log and the error log. An entry is a table and a clause: MontaSQL returns the server
 * query for it and leaves the matching UPDATE OR INSERT in SQL1, and AtualizaRegistro writes the
 * row found or deletes it on the PDV when the server has none. The work stays uncommitted in TRPDV
 * until NoPdv or the product hash stamp commits it, so checks from another connection come after
 * one of these. A failed entry returns false and is logged, whereas MontaSQL, MontaUpdateOrInsert
 * and the reading of the hash throw.
 */
#include "ServicoTeste.h"
#include "db/Consulta.h"
#include "db/TextoSql.h"
#include "service/NovoSQL.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

using db::LiteralSql;

class NovoSQLTest : public test::ServicoTeste {
protected:
    // The branch is set by hand because the catalogue's texts take it from the context; 1 is the
    // branch whose rows the tests below expect.
    NovoSQLTest() {
        Conecta();
        servico->Contexto().campos.Filial = 1;
    }

    // Commits the PDV work and reads on a connection of its own.
    std::string NoPdv(const std::string& sql) {
        if (servico->Dados().TRPDV.Ativa())
            servico->Dados().TRPDV.Commit();
        // Started again at once, since the service's next statement on SQL1 needs an active TRPDV.
        servico->Dados().TRPDV.Inicia();
        return ConsultaPdv(sql);
    }

    // Changes the PDV's structure between two connections of the service: it is disconnected while
    // the DDL runs, so it holds no table in use, and then sees the new structure. TRPDV is started
    // again because SQL1 does not start it.
    void ReabrePdv(const std::string& ddl) {
        servico->Dados().DadosPDV.Fecha();
        ExecutaNoPdv(ddl);
        servico->Dados().DadosPDV.Abre();
        servico->Dados().TRPDV.Inicia();
    }
};

TEST_F(NovoSQLTest, UpsertSemAsColunasQueNaoSeEscrevem) {
    ReabrePdv("CREATE TABLE T (A INTEGER NOT NULL PRIMARY KEY, MD5 VARCHAR(32), B VARCHAR(10), "
              "C COMPUTED BY (A * 2), DATAHORA_ATUALIZACAO TIMESTAMP)");
    // The column list comes from the PDV table itself. MD5, the computed C and
    // DATAHORA_ATUALIZACAO are left out, so only A and B remain.
    EXPECT_EQ(MontaUpdateOrInsert(servico->Contexto(), "T"),
              "UPDATE OR INSERT INTO T(A,B) VALUES (:A,:B)");
    ReabrePdv("CREATE TABLE T2 (ID INTEGER NOT NULL PRIMARY KEY, \"md5\" VARCHAR(32), "
              "PAR_VERSAOIBPT VARCHAR(10), \"Md5\" INTEGER)");
    // PAR_VERSAOIBPT is left out as well. The comparison of names is exact: md5 and Md5 are
    // different columns from MD5 and stay in.
    EXPECT_EQ(MontaUpdateOrInsert(servico->Contexto(), "T2"),
              "UPDATE OR INSERT INTO T2(ID,md5,Md5) VALUES (:ID,:md5,:Md5)");
    EXPECT_EQ(MontaUpdateOrInsert(servico->Contexto(), "BARRAS"),
              "UPDATE OR INSERT INTO BARRAS(BRR_BARRA,PRD_CODIGO) VALUES (:BRR_BARRA,:PRD_CODIGO)");
    // A table that the PDV lacks is an error, not a statement with an empty column list.
    EXPECT_THROW(MontaUpdateOrInsert(servico->Contexto(), "NAO_EXISTE"), std::exception);
}

// The service's query text is the catalogue's, with the service's branch (the texts
// themselves are pinned in the catalogue's own tests); a table the catalogue does not know
// gives no text and leaves the statement alone.
TEST_F(NovoSQLTest, TextosDoCatalogo) {
    // Different from the 1 set by the fixture, so a text that ignored the context's branch would
    // not match.
    servico->Contexto().campos.Filial = 7;
    const std::pair<const char*, const char*> casos[] = {
        {"BARRAS", "WHERE BRR_BARRA = '789'"},  {"PARAMETROS", "WHERE PAR_FILIAL = 7"},
        {"FILIAIS", "WHERE FL_CODIGO = 2"},     {"ICMS", "WHERE ICM_CODIGO = 'F'"},
        {"PRODUTOS", "WHERE PRD_CODIGO = 512"}, {"produtos", "WHERE 1 = 1"},
        {"PRODUTOS ", "WHERE 1 = 1"},           {"NAO_EXISTE", "WHERE 1 = 1"},
    };
    // The expectation follows FonteDaTabela, so the cases with other letter case or a trailing
    // blank only require that MontaSQL and the catalogue agree on whether the name is known.
    for (const auto& [tabela, clausula] : casos) {
        const auto* fonte = FonteDaTabela(tabela);
        servico->Dados().SQL1.Limpa();
        // A marker: it must be gone when the table is known and still be there when it is not.
        servico->Dados().SQL1.Adiciona("anterior");
        EXPECT_EQ(MontaSQL(servico->Contexto(), tabela, clausula),
                  fonte ? TextoConsultaFonte(*fonte, clausula, 7) : std::string())
            << tabela;
        // Finding the prefix at position 0 means the text starts with it; the column list after
        // the parenthesis is not checked here.
        if (fonte)
            EXPECT_EQ(servico->Dados().SQL1.Texto().rfind(
                          std::string("UPDATE OR INSERT INTO ") + tabela + "(", 0),
                      0u)
                << servico->Dados().SQL1.Texto();
        else
            EXPECT_EQ(servico->Dados().SQL1.Texto(), "anterior\r\n");
    }
    // One case written out in full: the branch 7 comes from the context and 512 is cut out of the
    // clause, and both become arguments of the procedure.
    EXPECT_EQ(MontaSQL(servico->Contexto(), "PRODUTOS", "WHERE PRD_CODIGO = 512"),
              "SELECT * FROM PDV_PRODUTOS(7\r\n,512)\r\n");
}

// A product code that is there but is no plain decimal number would call the procedure
// without a code, and some other product would be replicated: the service's text fails,
// naming it (the catalogue's tests hold every case of the rule).
TEST_F(NovoSQLTest, ProdutoIlegivelFalhaNomeandoOCodigo) {
    // Caught by hand instead of with EXPECT_THROW because the message has to be read; an exception
    // of another type still fails the test.
    try {
        MontaSQL(servico->Contexto(), "PRODUTOS", "WHERE PRD_CODIGO = 512 AND PRD_ATIVO = 1");
        ADD_FAILURE() << "the code was read";
    } catch (const std::invalid_argument& e) {
        // Whatever follows the equals sign counts as the code, so the extra condition ends up
        // inside the quoted text instead of being dropped in silence.
        EXPECT_NE(std::string(e.what()).find("'512 AND PRD_ATIVO = 1'"), std::string::npos)
            << e.what();
    }
}

// Every catalogued table replicates a real row of the server fixture into the PDV.
TEST_F(NovoSQLTest, CadaTabelaDoCatalogoReplica) {
    // Clauses are written for the catalogue's server query, hence the prefix A. in those for
    // CLI_FOR. That table comes twice to cover a customer with an admission date and one whose
    // date is null, read back as 'sem'.
    struct {
        const char* tabela;
        const char* clausula;
        const char* verificacao; // a PDV query whose first column must read `esperado`
        const char* esperado;
    } casos[] = {
        {"PRODUTOS", "WHERE PRD_CODIGO = 512",
         "SELECT PRD_DESCRICAO || '|' || PRD_ESTOQUE || '|' || PRD_PRECOVISTA || '|' || "
         "CAST(PRD_OBS AS VARCHAR(100)) || '|' || PRD_ALTERACAO FROM PRODUTOS WHERE PRD_CODIGO = "
         "512",
         "Tênis Corrida Açaí|12.000|284.91|Solado de borracha; cabedal em malha|"
         "2026-12-10 14:30:00.1234"},
        {"BARRAS", "WHERE BRR_BARRA = '7891234567895'",
         "SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '7891234567895'", "512"},
        {"CLI_FOR", "WHERE A.CLI_CODIGO = 1",
         "SELECT CLI_RAZAO || '|' || CLI_ID || '|' || CLI_UF || '|' || CID_NOME || '|' || "
         "CAP_DTADM || '|' || CLI_AUTORIZA_PESSOA FROM CLI_FOR WHERE CLI_CODIGO = 1",
         "João da Conceição|12345678901|SC|Florianópolis|2020-03-01|Maria D'Ávila"},
        {"CLI_FOR", "WHERE A.CLI_CODIGO = 2",
         "SELECT CLI_ID || '|' || CLI_UF || '|' || COALESCE(CAP_DTADM, 'sem') FROM CLI_FOR "
         "WHERE CLI_CODIGO = 2",
         "11222333000181|SP|sem"},
        {"PLANOSOPERADORA", "WHERE PLA_CODIGO = 1",
         "SELECT PLA_VLRSERVICOVENDA FROM PLANOSOPERADORA", "9.90"},
        {"BANCOS", "WHERE BAN_CODIGO = 341", "SELECT BAN_RAZAO FROM BANCOS", "Itaú Unibanco"},
        {"COR", "WHERE COR_CODIGO = 1", "SELECT COR_DESCRICAO FROM COR", "Azul-marinho"},
        {"TAMANHOS", "WHERE TAM_CODIGO = 40", "SELECT TAM_TAMANHO FROM TAMANHOS", "40"},
        {"COND_PGTO", "WHERE CPG_CODIGO = 1", "SELECT CPG_DESCRICAO FROM COND_PGTO",
         "30/60/90 dias"},
        {"SERIAMENTO", "WHERE SER_SERIE = 'SN-0001'", "SELECT SER_ESTADO FROM SERIAMENTO", "D"},
        {"PRECOPLANO", "WHERE PRD_CODIGO = 512", "SELECT PP_PRECO FROM PRECOPLANO", "279.90"},
        {"HISTORICOS", "WHERE HIS_CODIGO = 1", "SELECT HIS_DESCRICAO FROM HISTORICOS",
         "Venda à vista"},
        {"VENDEDORES", "WHERE VEN_CODIGO = 1",
         "SELECT VEN_NOME || VEN_COMISSAOCARTAO FROM VENDEDORES", "Ana Luísa2.00"},
        {"SUBGRUPO", "WHERE GRU_CODIGO = 1", "SELECT SGR_DESCONTOMAXIMO FROM SUBGRUPO", "15.00"},
        {"TIPOOPERACAO", "WHERE TP_CODIGO = 1", "SELECT TP_CFOP FROM TIPOOPERACAO", "5102"},
        {"SALDOS", "WHERE PRD_CODIGO = 77 AND SLD_FILIAL = 1", "SELECT SLD_QUANTIDADE FROM SALDOS",
         "240.500"},
        {"DB_USUARIOS_", "WHERE DB_USUARIOS_.USUARIO = 'CAIXA'",
         "SELECT GRUPO || '|' || OP_NIVEL FROM DB_USUARIOS_", "OPERADORES|3"},
        {"PARAMETROS", "WHERE 1 = 1",
         "SELECT PAR_RAZAO || '|' || PAR_VERSAOIBPT FROM PARAMETROS WHERE PAR_FILIAL = 1",
         "Comércio de Calçados Ação Ltda|22.2.A"},
        {"FILIAIS", "WHERE FL_CODIGO = 2", "SELECT LIST(FL_CODIGO) FROM FILIAIS", "1"},
        {"ICMS", "WHERE ICM_CODIGO = 'T18'", "SELECT ICM_ALIQUOTA FROM ICMS", "18.00"},
        {"TABELAICMS", "WHERE TAB_CODIGO = 'F'", "SELECT TAB_DESCRICAO FROM TABELAICMS",
         "Substituição tributária"},
        {"LOTES", "WHERE LO_LOTE = 'L2026-01'", "SELECT LO_VALIDADE FROM LOTES", "2027-06-30"},
    };
    // All cases share one pair of databases and are committed one by one, so a verification
    // without a WHERE relies on its table holding a single row at that point.
    for (const auto& c : casos) {
        EXPECT_TRUE(AtualizaRegistro(servico->Contexto(), c.tabela, c.clausula)) << c.tabela << "\n"
                                                                                 << Erros();
        EXPECT_EQ(NoPdv(c.verificacao), c.esperado) << c.tabela;
    }
    EXPECT_EQ(Erros(), "");
    // The activity log keeps the order of the entries, so its first line belongs to the first
    // case.
    EXPECT_EQ(Atividades().front(),
              "Atualizado Registro PRODUTOS\t\t\tCláusula: WHERE PRD_CODIGO = 512");
}

TEST_F(NovoSQLTest, AplicacaoDeUmaEntrada) {
    // Row present on the server.
    EXPECT_TRUE(AtualizaRegistro(servico->Contexto(), "BARRAS", "WHERE BRR_BARRA = '789'"));
    EXPECT_EQ(NoPdv("SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '789'"), "77");
    // Gone on the server: deleted on the PDV, also when the PDV has no row either.
    ExecutaNoServidor("DELETE FROM BARRAS WHERE BRR_BARRA = '789'");
    // The same call, with the row now missing on the server, turns into a delete on the PDV with
    // the same clause.
    EXPECT_TRUE(AtualizaRegistro(servico->Contexto(), "BARRAS", "WHERE BRR_BARRA = '789'"));
    EXPECT_EQ(NoPdv("SELECT COUNT(*) FROM BARRAS"), "0");
    // Deleting nothing still succeeds and is logged as a deletion, so an entry that is replayed
    // does no harm and does not get stuck.
    EXPECT_TRUE(AtualizaRegistro(servico->Contexto(), "BARRAS", "WHERE BRR_BARRA = '789'"));
    // Three server rows: the first in the server's order.
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('100', 1)");
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('200', 2)");
    // The codes are texts, so descending order puts '7890000000781' before '200' and '100'. Only
    // that first row is written although three match.
    EXPECT_TRUE(AtualizaRegistro(servico->Contexto(), "BARRAS",
                                 "WHERE BRR_BARRA IN ('100', '200', '7890000000781') "
                                 "ORDER BY BRR_BARRA DESC"));
    EXPECT_EQ(NoPdv("SELECT LIST(BRR_BARRA) FROM BARRAS"), "7890000000781");
    EXPECT_EQ(Atividades(),
              (std::vector<std::string>{
                  "Atualizado Registro BARRAS\t\t\tCláusula: WHERE BRR_BARRA = '789'",
                  "Apagado Registro BARRAS\t\t\tCláusula: WHERE BRR_BARRA = '789'",
                  "Apagado Registro BARRAS\t\t\tCláusula: WHERE BRR_BARRA = '789'",
                  "Atualizado Registro BARRAS\t\t\tCláusula: WHERE BRR_BARRA IN ('100', '200', "
                  "'7890000000781') ORDER BY BRR_BARRA DESC"}));
    EXPECT_EQ(Erros(), "");
}

TEST_F(NovoSQLTest, ColunaNulaGravaNulo) {
    ExecutaNoServidor("UPDATE PRODUTOS SET PRD_UNIDADE = NULL WHERE PRD_CODIGO = 77");
    // The PDV row starts out with a unit, an old description and a hash of its own, so each can
    // show a different outcome: the null replaces 'CX', the description is overwritten, and MD5 is
    // kept because it is not in the upsert's column list.
    ExecutaNoPdv("INSERT INTO PRODUTOS (PRD_CODIGO, PRD_DESCRICAO, PRD_UNIDADE, MD5) "
                 "VALUES (77, 'velha', 'CX', 'md5 da estação')");
    EXPECT_TRUE(AtualizaRegistro(servico->Contexto(), "PRODUTOS", "WHERE PRD_CODIGO = 77"));
    EXPECT_EQ(NoPdv("SELECT COALESCE(PRD_UNIDADE, 'nulo') || '|' || PRD_DESCRICAO || '|' || MD5 "
                    "FROM PRODUTOS WHERE PRD_CODIGO = 77"),
              "nulo|Meia Algodão|md5 da estação");
}

TEST_F(NovoSQLTest, ColunaQueOServidorNaoTemFalha) {
    // The upsert takes its columns from the PDV, so it now asks for BRR_EXTRA, which the server
    // row cannot supply.
    ReabrePdv("ALTER TABLE BARRAS ADD BRR_EXTRA INTEGER");
    EXPECT_FALSE(AtualizaRegistro(servico->Contexto(), "BARRAS", "WHERE BRR_BARRA = '789'"));
    // The entry fails as a whole; the row is not written with the extra column left null.
    EXPECT_EQ(NoPdv("SELECT COUNT(*) FROM BARRAS"), "0");
    auto erros = Erros();
    // An error entry is the time, a tab and the table, then the message, then the action with its
    // clause, then a blank line. The message must name the column, or the log would not say what
    // to repair.
    EXPECT_EQ(erros.rfind("09:05:07\tBARRAS\r\n", 0), 0u) << erros;
    EXPECT_NE(erros.find("BRR_EXTRA"), std::string::npos) << erros;
    EXPECT_NE(erros.find("\r\nIncluindo WHERE BRR_BARRA = '789'\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(Atividades().empty());
}

TEST_F(NovoSQLTest, FalhasDeAtualizacao) {
    // One failure from each stage: a table without a catalogue text, a clause that the server
    // rejects, and a product code that is no plain decimal number. MontaSQL throws for the last
    // one, but AtualizaRegistro turns it into false and a log entry.
    struct {
        const char* tabela;
        const char* clausula;
    } casos[] = {{"NAO_CATALOGADA", "WHERE 1 = 1"},
                 {"BARRAS", "WHERE COLUNA_QUE_NAO_HA = 1"},
                 {"PRODUTOS", "WHERE PRD_CODIGO = $1F"}};
    for (const auto& c : casos) {
        EXPECT_FALSE(AtualizaRegistro(servico->Contexto(), c.tabela, c.clausula)) << c.tabela;
        EXPECT_NE(Erros().find(std::string("\r\nIncluindo ") + c.clausula + "\r\n"),
                  std::string::npos)
            << Erros();
    }
    // Said in words, not as the empty statement the server cannot prepare.
    EXPECT_NE(Erros().find("09:05:07\tNAO_CATALOGADA\r\nNAO_CATALOGADA is not a table that "
                           "replication knows\r\nIncluindo WHERE 1 = 1\r\n"),
              std::string::npos)
        << Erros();
}

TEST_F(NovoSQLTest, Exclusoes) {
    // ReabrePdv leaves TRPDV active, which the deletions below need.
    ReabrePdv("CREATE TABLE SO_NO_PDV (ID INTEGER)");
    ExecutaNoPdv("INSERT INTO SO_NO_PDV VALUES (1)");
    ExecutaNoPdv("INSERT INTO BARRAS VALUES ('1', 1)");
    // A PDV table outside the catalogue is deleted from all the same.
    EXPECT_TRUE(ApagaRegistro(servico->Contexto(), "SO_NO_PDV", "WHERE ID = 1"));
    EXPECT_EQ(NoPdv("SELECT COUNT(*) FROM SO_NO_PDV"), "0");
    // The name may also come quoted. The row is already gone, so this too shows that deleting
    // nothing counts as success.
    EXPECT_TRUE(ApagaRegistro(servico->Contexto(), "\"SO_NO_PDV\"", "WHERE ID = 1"));
    // The table name and the clause end up in one statement, so both are checked first. Joined
    // unchecked, the second case would read DELETE FROM BARRAS WHERE 1 = 1 -- WHERE 1 = 0 and
    // empty the table. A name must be one plain or properly quoted identifier, and the clause must
    // really begin with the word WHERE: text inside a comment, closed or not, does not count, nor
    // does WHERE_X.
    struct {
        const char* tabela;
        const char* clausula;
    } falhas[] = {{"NAO_EXISTE", "WHERE 1 = 1"},
                  {"BARRAS WHERE 1 = 1 --", "WHERE 1 = 0"},
                  {"BARRAS; DELETE FROM PARAMETROSECF", ""},
                  {"\"BARRAS\" x", "WHERE 1 = 1"},
                  {"\"a\"\"", "WHERE 1 = 1"},
                  {"\"a\"b\"", "WHERE 1 = 1"},
                  {"", "WHERE 1 = 1"},
                  // Firebird's own tables.
                  {"RDB$ROLES", "WHERE 1 = 1"},
                  {"mon$attachments", "WHERE 1 = 1"},
                  {"\"Sec$Users\"", "WHERE 1 = 1"},
                  // No condition: the whole table would go.
                  {"BARRAS", ""},
                  {"BARRAS", " \t\r\n"},
                  {"BARRAS", "-- WHERE 1 = 0"},
                  {"BARRAS", "/* WHERE 1 = 0 */"},
                  {"BARRAS", "/* WHERE 1 = 0"},
                  {"BARRAS", "WHERE_X = 1"},
                  {"BARRAS", "ORDER BY 1"}};
    for (const auto& f : falhas) {
        EXPECT_FALSE(ApagaRegistro(servico->Contexto(), f.tabela, f.clausula)) << f.tabela;
        // The table is logged exactly as it was given, even when it is empty or malformed, so the
        // entry can be found again.
        EXPECT_NE(Erros().find(std::string("09:05:07\t") + f.tabela + "\r\n"), std::string::npos);
        EXPECT_NE(Erros().find(std::string("\r\nApagando ") + f.clausula + "\r\n"),
                  std::string::npos);
    }
    // None of the refused deletions touched a row: the one inserted above and the fixture's own
    // are still there.
    EXPECT_EQ(NoPdv("SELECT COUNT(*) FROM BARRAS"), "1");
    EXPECT_EQ(NoPdv("SELECT COUNT(*) FROM PARAMETROSECF"), "1");
    EXPECT_NE(Erros().find("\r\nThe clause has no condition"), std::string::npos);
    EXPECT_NE(Erros().find("\r\n'mon$attachments' is a table of Firebird itself\r\n"),
              std::string::npos);
    // The condition may follow blanks and comments, in any letter case; a PDV table whose
    // name only contains "RDB$" is an ordinary one.
    ReabrePdv("CREATE TABLE \"X_RDB$\" (ID INTEGER)");
    ExecutaNoPdv("INSERT INTO \"X_RDB$\" VALUES (1)");
    // The block comment, the line comment up to its line feed and the tab are skipped, and an
    // opening parenthesis may follow the word directly.
    EXPECT_TRUE(ApagaRegistro(servico->Contexto(), "\"X_RDB$\"", " /* a */ -- b\n\twhere(ID = 1)"));
    EXPECT_EQ(NoPdv("SELECT COUNT(*) FROM \"X_RDB$\""), "0");
    // The check asks for a condition, not for a selective one, so emptying a table on purpose
    // remains possible with WHERE 1 = 1.
    EXPECT_TRUE(ApagaRegistro(servico->Contexto(), "BARRAS", "WHERE 1 = 1"));
    EXPECT_EQ(NoPdv("SELECT COUNT(*) FROM BARRAS"), "0");
}

TEST_F(NovoSQLTest, CarimboDoHashDosProdutos) {
    EXPECT_TRUE(AtualizaRegistro(servico->Contexto(), "PRODUTOS",
                                 "WHERE PRD_CODIGO = 512")); // not committed yet
    // Reads the hash from the procedure and stores it in the row of this station, whose name comes
    // from the fake machine.
    AtualizaMD5Produtos(servico->Contexto());
    // The stamp commits the earlier changes with it: another connection sees both.
    auto hash = ConsultaPdv("SELECT RESULTADO FROM CHECAHASHPRODUTOS");
    EXPECT_FALSE(hash.empty());
    EXPECT_EQ(ConsultaPdv("SELECT MD5_PRODUTOS FROM PARAMETROSECF WHERE ECF_ESTACAO = 'CAIXA01'"),
              hash);
    // Active again after the commit, so the next entry can be applied without further preparation.
    EXPECT_TRUE(servico->Dados().TRPDV.Ativa());
    // LiteralSql quotes the hash, and the station name is written as a literal too.
    EXPECT_EQ(servico->Dados().SQL1.Texto(),
              "UPDATE PARAMETROSECF SET MD5_PRODUTOS = " + LiteralSql(hash) +
                  "\r\nWHERE ECF_ESTACAO = 'CAIXA01'\r\n");
    EXPECT_EQ(Erros(), "");
}

TEST_F(NovoSQLTest, CarimboComAspasESemLinha) {
    ExecutaNoPdv("INSERT INTO PARAMETROSECF (ECF_ESTACAO) VALUES ('O''CAIXA')");
    // Lower case here and upper case in the row: the stamp finds it only because the name is
    // converted first. The quote in it must be doubled in the literal, as must the one in the hash
    // 'a''b'.
    maquina->nome = "o'caixa";
    ReabrePdv("ALTER PROCEDURE CHECAHASHPRODUTOS RETURNS (RESULTADO VARCHAR(40)) AS "
              "BEGIN RESULTADO = 'a''b'; SUSPEND; END");
    AtualizaMD5Produtos(servico->Contexto());
    EXPECT_EQ(ConsultaPdv("SELECT MD5_PRODUTOS FROM PARAMETROSECF WHERE ECF_ESTACAO = 'O''CAIXA'"),
              "a'b");
    // Now the procedure ends without returning a row.
    ReabrePdv("ALTER PROCEDURE CHECAHASHPRODUTOS RETURNS (RESULTADO VARCHAR(40)) AS "
              "BEGIN IF (1 = 0) THEN SUSPEND; END");
    AtualizaMD5Produtos(servico->Contexto());
    // The brackets tell an empty text from a null: concatenating a null would make the whole
    // expression null. Without a hash, the stamp is therefore emptied and the earlier a'b does not
    // linger.
    EXPECT_EQ(ConsultaPdv("SELECT '[' || MD5_PRODUTOS || ']' FROM PARAMETROSECF "
                          "WHERE ECF_ESTACAO = 'O''CAIXA'"),
              "[]");
    EXPECT_EQ(Erros(), "");
}

TEST_F(NovoSQLTest, CarimboSemColunaFicaNoLog) {
    ReabrePdv("ALTER TABLE PARAMETROSECF DROP MD5_PRODUTOS");
    // The hash is read, but the UPDATE fails for want of its column. That is logged under PRODUTOS
    // and does not reach the caller.
    EXPECT_NO_THROW(AtualizaMD5Produtos(servico->Contexto()));
    auto erros = Erros();
    EXPECT_EQ(erros.rfind("09:05:07\tPRODUTOS\r\n", 0), 0u) << erros;
    EXPECT_NE(erros.find("MD5_PRODUTOS"), std::string::npos) << erros;
    EXPECT_TRUE(servico->Dados().TRPDV.Ativa()); // neither committed nor rolled back
}

TEST_F(NovoSQLTest, HashQueFalhaSobe) {
    ReabrePdv("DROP PROCEDURE CHECAHASHPRODUTOS");
    // Unlike a failing UPDATE, a failure to read the hash goes up to the caller, who has to handle
    // it.
    EXPECT_THROW(AtualizaMD5Produtos(servico->Contexto()), std::exception);
}

} // namespace
} // namespace replicorda
