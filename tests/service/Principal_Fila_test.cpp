/*
 * Exercises the export queue in EXPORTAPAF against a real database: counting pending entries,
 * queueing a parameter refresh, reading in order and deleting. The fixture connects and sets
 * register 3 of branch 1, and the tests add entries for other registers and branches to show that
 * these stay out of the way. Changes go through TRServidor and the queue is read under
 * TRServidorLeitura. Results are checked through a separate connection, so a deletion must be
 * committed before it is looked up there.
 */
#include "ServicoTeste.h"
#include "service/NovoSQL.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

using db::Valor;

class FilaTest : public test::ServicoTeste {
protected:
    // Register and branch are set by hand because these tests call single steps of the service;
    // both the pending count and LeFila take them from the context.
    FilaTest() {
        Conecta();
        servico->Contexto().campos.Caixa = 3;
        servico->Contexto().campos.Filial = 1;
    }

    void Entrada(int codigo, int filial, int caixa, const char* tabela = "BARRAS",
                 const char* data = "2026-12-01", const char* hora = "10:00:00") {
        Enfileira({{.tabela = tabela,
                    .operacao = "I",
                    .clausula = "WHERE 1 = 1",
                    .filial = filial,
                    .caixa = caixa,
                    .data = data,
                    .hora = hora,
                    .codigo = codigo}});
    }

    // Returns the codes in the order the service's own query delivers them. The query is left open
    // past its last row, so the caller closes it when the read transaction has to end.
    std::vector<int> LeFila() {
        auto& q = servico->Dados().QDadosExportacao;
        q.Fecha();
        q.DefineParametro("CAIXA", Valor::DeInteiro(servico->Contexto().campos.Caixa));
        q.DefineParametro("FILIAL", Valor::DeInteiro(servico->Contexto().campos.Filial));
        // The statement stays prepared after Fecha, so a repeated call only needs new parameter
        // values.
        if (!q.Preparado())
            q.Prepara();
        std::vector<int> codigos;
        for (q.Abre(); !q.Fim(); q.Proximo())
            codigos.push_back(servico->Dados().QDadosExportacaoEXP_CODIGO.ComoInteiro());
        return codigos;
    }
};

TEST_F(FilaTest, Pendentes) {
    EXPECT_FALSE(servico->ExistemPendentes("3"));
    // Seven entries are queued in all, but five match both register 3 and branch 1, hence the 5 in
    // the log.
    for (int codigo = 1; codigo <= 5; ++codigo)
        Entrada(codigo, 1, 3);
    Entrada(1, 2, 3); // same code, another branch
    Entrada(1, 1, 4); // same code, another register
    EXPECT_TRUE(servico->ExistemPendentes("3"));
    EXPECT_EQ(Atividades(), (std::vector<std::string>{"Não Existem registros pendentes",
                                                      "Existem 5 registros pendentes"}));
    EXPECT_FALSE(servico->Dados().QGenServidor.Aberta());
    EXPECT_EQ(servico->Dados().QGenServidor.Texto(),
              "SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = 3 AND EXP_FILIAL = 1\r\n");
}

TEST_F(FilaTest, RefrescoDeParametros) {
    ExecutaNoServidor("DELETE FROM PARAMETROS");
    servico->GeraParametros("3", 1);
    // The first refresh found PARAMETROS empty and queued "I"; with a row present the next one
    // queues "M". The row carries 9, not the entry's branch 1, so a row of another branch is
    // enough.
    ExecutaNoServidor("INSERT INTO PARAMETROS (PAR_FILIAL) VALUES (9)");
    servico->GeraParametros("3", 1);
    // The transaction is active on return although the entries are already committed, so work on
    // TRServidor can go on.
    EXPECT_TRUE(servico->Dados().TRServidor.Ativa());
    // Committed at once: another connection sees both entries.
    EXPECT_EQ(ConsultaServidor("SELECT LIST(EXP_FILIAL || ',' || EXP_CAIXA || ',' || EXP_TABELA "
                               "|| ',' || EXP_OPERACAO || ',' || EXP_CONTEUDO, ';') FROM "
                               "(SELECT * FROM EXPORTAPAF ORDER BY EXP_CODIGO)"),
              "1,3,PARAMETROS,I,WHERE 1 = 1;1,3,PARAMETROS,M,WHERE 1 = 1");
    EXPECT_EQ(ConsultaServidor("SELECT LIST(EXP_CODIGO) FROM (SELECT * FROM EXPORTAPAF ORDER BY "
                               "EXP_CODIGO)"),
              "1,2");
    EXPECT_EQ(servico->Dados().SqlParametros.Texto(),
              "insert into \"EXPORTAPAF\"(\"EXP_CODIGO\", \"EXP_FILIAL\",\"EXP_CAIXA\", "
              "\"EXP_TABELA\", \"EXP_OPERACAO\", \"EXP_CONTEUDO\")\r\n"
              "values(GEN_ID(GEN_EXPORTAPAF,1),1,3,'PARAMETROS','M','WHERE 1 = 1')\r\n");
    EXPECT_TRUE(servico->ExistemPendentes("3"));
    EXPECT_EQ(Atividades(), (std::vector<std::string>{"Gerando Parâmetros", "Gerando Parâmetros",
                                                      "Existem 2 registros pendentes"}));
    EXPECT_TRUE(servico->ExistemParametros());
}

TEST_F(FilaTest, OrdemDaFila) {
    // Order is date, then time, then code. Entry 9 has the earliest time but a later date, so it
    // comes last; 5 follows 6 and 7 because of its time; 6 and 7 tie on both and go by code,
    // against their order of insertion. The two entries after them belong to another branch and
    // another register.
    Entrada(9, 1, 3, "BARRAS", "2026-12-02", "08:00:00");
    Entrada(5, 1, 3, "BARRAS", "2026-12-01", "11:00:00");
    Entrada(7, 1, 3, "BARRAS", "2026-12-01", "10:00:00");
    Entrada(6, 1, 3, "BARRAS", "2026-12-01", "10:00:00");
    Entrada(1, 2, 3);
    Entrada(2, 1, 4);
    EXPECT_EQ(LeFila(), (std::vector<int>{6, 7, 5, 9}));
    EXPECT_TRUE(servico->Dados().QDadosExportacao.Preparado());
    // Closing the query is what ends its read transaction.
    servico->Dados().QDadosExportacao.Fecha();
    EXPECT_FALSE(servico->Dados().TRServidorLeitura.Ativa());
}

TEST_F(FilaTest, ApagaSoAEntrada) {
    // The three entries share code 57, so a deletion that left branch or register out of its key
    // would take too many.
    Entrada(57, 1, 3);
    Entrada(57, 2, 3);
    Entrada(57, 1, 4);
    // The caller starts and commits the transaction; both deletions below run inside it.
    servico->Dados().TRServidor.Inicia();
    EXPECT_TRUE(ApagaExporta(servico->Contexto(), "57", "1", "3"));
    // One prepared text with the key values as parameters, reused by the next deletion.
    EXPECT_EQ(servico->Dados().SQLServidor.Texto(),
              "DELETE FROM EXPORTAPAF\r\nWHERE EXP_CODIGO = :EXP_CODIGO\r\n"
              "AND EXP_FILIAL = :EXP_FILIAL\r\nAND EXP_CAIXA = :EXP_CAIXA\r\n");
    EXPECT_TRUE(
        ApagaExporta(servico->Contexto(), "58", "1", "3")); // no such entry: nothing else goes
    // Deleting nothing still counts as success and is logged, and the statement stays prepared.
    EXPECT_TRUE(servico->Dados().SQLServidor.Preparado());
    servico->Dados().TRServidor.Commit();
    EXPECT_EQ(ConsultaServidor("SELECT LIST(EXP_FILIAL || '/' || EXP_CAIXA) FROM (SELECT * FROM "
                               "EXPORTAPAF ORDER BY EXP_FILIAL, EXP_CAIXA)"),
              "1/4,2/3");
    EXPECT_EQ(Atividades(),
              (std::vector<std::string>{"Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE "
                                        "EXP_CODIGO = 57 AND EXP_FILIAL = 1 AND EXP_CAIXA = 3",
                                        "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE "
                                        "EXP_CODIGO = 58 AND EXP_FILIAL = 1 AND EXP_CAIXA = 3"}));
}

TEST_F(FilaTest, ApagarRecusadoFicaNoLog) {
    ExecutaNoServidor("CREATE EXCEPTION NAO_APAGA 'apagar proibido'");
    ExecutaNoServidor("CREATE TRIGGER EXPORTAPAF_BD FOR EXPORTAPAF BEFORE DELETE AS "
                      "BEGIN EXCEPTION NAO_APAGA; END");
    Entrada(57, 1, 3, "CLI_FOR");
    // LeFila would not do here: it runs past the last row, and the error log takes the table name
    // CLI_FOR from the current row.
    servico->Dados().QDadosExportacao.DefineParametro("CAIXA", Valor::DeInteiro(3));
    servico->Dados().QDadosExportacao.DefineParametro("FILIAL", Valor::DeInteiro(1));
    servico->Dados().QDadosExportacao.Abre(); // the entry is the current row
    servico->Dados().TRServidor.Inicia();
    EXPECT_FALSE(ApagaExporta(servico->Contexto(), "57", "1", "3"));
    auto erros = Erros();
    EXPECT_EQ(erros.rfind("09:05:07\tCLI_FOR\r\n", 0), 0u) << erros;
    EXPECT_NE(erros.find("apagar proibido"), std::string::npos) << erros;
    EXPECT_NE(erros.find("\r\nApagando Exporta Paf\r\n\r\n"), std::string::npos) << erros;
    EXPECT_TRUE(Atividades().empty());
    // The refused deletion leaves the transaction usable: the commit succeeds and the entry is
    // still queued.
    servico->Dados().TRServidor.Commit();
    EXPECT_EQ(ConsultaServidor("SELECT COUNT(*) FROM EXPORTAPAF"), "1");
}

} // namespace
} // namespace replicorda
