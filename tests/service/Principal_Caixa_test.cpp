/*
 * Calls the register lookup, the printer user name lookup and the session setup straight on the
 * service object, outside a full cycle, with the PDV and server databases connected by the
 * fixture. A test prepares rows or context fields, makes the call, then checks what it returned,
 * what it left in the context or the database, and what reached the activity and error logs. Where
 * a query has to fail, the test closes the service's connection, alters the schema and opens the
 * connection again before the call.
 */
#include "ServicoTeste.h"
#include "db/Consulta.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

class CaixaTest : public test::ServicoTeste {
protected:
    CaixaTest() { Conecta(); }
};

TEST_F(CaixaTest, CaixaDaEstacao) {
    EXPECT_EQ(servico->PegaMeuCaixa(), 3);
    EXPECT_EQ(servico->Contexto().campos.Filial, 1);
    EXPECT_EQ(servico->Contexto().campos.NroSerie, "BE0123456789");
    EXPECT_EQ(Atividades(), (std::vector<std::string>{"Capturando Nro do Caixa"}));
    EXPECT_EQ(Erros(), "");
}

TEST_F(CaixaTest, EstacaoSemLinha) {
    servico->Contexto().campos.Estacao = "CAIXA99";
    // These stale values let the checks below tell a reset from fields that were merely left
    // alone: a station without a row must yield 0 and an empty serial, with no error entry.
    servico->Contexto().campos.Filial = 9;
    servico->Contexto().campos.NroSerie = "anterior";
    EXPECT_EQ(servico->PegaMeuCaixa(), 0);
    EXPECT_EQ(servico->Contexto().campos.Filial, 0);
    EXPECT_EQ(servico->Contexto().campos.NroSerie, "");
    EXPECT_EQ(Erros(), "");
}

TEST_F(CaixaTest, NomeDeEstacaoComAspa) {
    ExecutaNoPdv("INSERT INTO PARAMETROSECF VALUES ('O''CAIXA', 7, 2, 'S''1', NULL)");
    // Restarting TRPDV gives the lookup a transaction that begins after the insert, so the new row
    // is visible whatever snapshot the earlier one held.
    servico->Dados().TRPDV.Commit();
    servico->Dados().TRPDV.Inicia();
    servico->Contexto().campos.Estacao = "O'CAIXA";
    EXPECT_EQ(servico->PegaMeuCaixa(), 7);
    EXPECT_EQ(servico->Contexto().campos.NroSerie, "S'1");
    // A name that would end the literal early changes nothing.
    servico->Contexto().campos.Estacao = "X' OR '1'='1";
    EXPECT_EQ(servico->PegaMeuCaixa(), 0);
    EXPECT_EQ(Erros(), "");
}

TEST_F(CaixaTest, ConsultaQueFalhaGuardaFilialESerie) {
    // Fills Filial and NroSerie first. A failing query must keep them, unlike a query that finds
    // no row, which clears them.
    EXPECT_EQ(servico->PegaMeuCaixa(), 3);
    servico->Dados().DadosPDV.Fecha();
    ExecutaNoPdv("ALTER TABLE PARAMETROSECF DROP ECF_FILIAL");
    servico->Dados().DadosPDV.Abre();
    EXPECT_EQ(servico->PegaMeuCaixa(), 0);
    EXPECT_EQ(servico->Contexto().campos.Filial, 1);
    EXPECT_EQ(servico->Contexto().campos.NroSerie, "BE0123456789");
    auto erros = Erros();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(erros.rfind("09:05:07\tPegaMeuCaixa\r\n", 0), 0u) << erros;
    EXPECT_NE(erros.find("ECF_FILIAL"), std::string::npos) << erros;
    EXPECT_EQ(erros.substr(erros.size() - 4), "\r\n\r\n");
}

TEST_F(CaixaTest, RegistraAplicacaoNoPdv) {
    servico->RegistraAplicacaoPDV();
    EXPECT_TRUE(servico->Dados().TRPDV.Ativa());
    // USER_SESSION variables belong to one connection, so the value has to be read through the
    // service's own DadosPDV.
    db::Consulta q(servico->Dados().DadosPDV);
    q.Adiciona("SELECT RDB$GET_CONTEXT('USER_SESSION','PROGRAMA') FROM RDB$DATABASE");
    q.Abre();
    EXPECT_EQ(q.Texto(0), "REPLICORDA");
    EXPECT_EQ(Atividades(), (std::vector<std::string>{"Registrando Aplicação Vendaro"}));
}

TEST_F(CaixaTest, NomesDeUsuario) {
    ExecutaNoServidor("INSERT INTO IMPRESSORASFISCAIS VALUES ('S1', 'ACME SA', 'PX-10 FI')");
    ExecutaNoServidor(
        "INSERT INTO IMPRESSORASFISCAIS VALUES ('S2', 'FABRICANTELONGO', 'MODELO12')");
    ExecutaNoServidor("INSERT INTO IMPRESSORASFISCAIS VALUES ('S3', '', 'X1')");
    ExecutaNoServidor("INSERT INTO IMPRESSORASFISCAIS VALUES ('S''4', 'D''ÁVILA LTDA', 'M''1')");
    ExecutaNoServidor("INSERT INTO IMPRESSORASFISCAIS VALUES ('S5', NULL, NULL)");
    // The expected name is the first word of each column joined by a blank and cut to 20
    // characters: FABRICANTELONGO (15) plus the blank leaves 4 for MODE. An empty maker keeps the
    // blank, while NULL columns and an unknown serial give an empty name.
    struct {
        const char* serie;
        const char* usuario;
    } casos[] = {{"S1", "ACME PX-10"},
                 {"S2", "FABRICANTELONGO MODE"},
                 {"S3", " X1"},
                 {"S'4", "D'ÁVILA M'1"},
                 {"S5", ""},
                 {"NAO-EXISTE", ""},
                 {"BE0123456789", "BEMATECH MP-4200"}};
    for (const auto& c : casos)
        EXPECT_EQ(servico->PegaUsuario(c.serie), c.usuario) << c.serie;
    EXPECT_FALSE(servico->Dados().QGenServidor.Aberta());
    EXPECT_FALSE(servico->Dados().TRServidorLeitura.Ativa());
    EXPECT_EQ(Erros(), "");
}

TEST_F(CaixaTest, SessaoNoServidor) {
    servico->Contexto().campos.NroSerie = "BE0123456789";
    servico->IniciaVariaveis(3);
    EXPECT_FALSE(servico->Dados().TRIniciavel.Ativa());
    // The inner ORDER BY makes LIST follow SES_CODIGO, so the string also checks the order of the
    // three rows.
    EXPECT_EQ(ConsultaServidor("SELECT LIST(SES_VARIAVEL || '=' || SES_VALOR, ';') FROM "
                               "(SELECT * FROM SESSOES ORDER BY SES_CODIGO)"),
              "USUARIO=BEMATECH MP-4200;ESTACAO=CAIXA01;APLICACAO=Replicorda 2.9");
    EXPECT_EQ(Atividades(), (std::vector<std::string>{
                                "Capturando Usuário", "Iniciando Variável Usuário",
                                "Iniciando Variável Estação", "Registrando Aplicação Gestaro"}));
    EXPECT_EQ(Erros(), "");
}

TEST_F(CaixaTest, SemImpressoraUsuarioEhECF) {
    // With no printer for the serial, the user falls back to "ECF " plus the number passed in,
    // here 3.
    servico->Contexto().campos.NroSerie = "SEM-IMPRESSORA";
    servico->Contexto().campos.Estacao = "CAIXA'01";
    servico->IniciaVariaveis(3);
    EXPECT_EQ(ConsultaServidor("SELECT LIST(SES_VALOR, ';') FROM "
                               "(SELECT * FROM SESSOES ORDER BY SES_CODIGO)"),
              "ECF 3;CAIXA'01;Replicorda 2.9");
}

TEST_F(CaixaTest, ServidorSemProcedimentoDeVariavel) {
    servico->Dados().DadosServidor.Fecha();
    ExecutaNoServidor("DROP PROCEDURE INICIA_VARIAVEL_BANCO");
    servico->Dados().DadosServidor.Abre();
    servico->IniciaVariaveis(3);
    auto erros = Erros();
    std::size_t entradas = 0;
    for (auto p = erros.find("09:05:07\t\r\n"); p != std::string::npos;
         p = erros.find("09:05:07\t\r\n", p + 1))
        ++entradas;
    // One entry each for the user and station variables; the APLICACAO row is still written after
    // both failures.
    EXPECT_EQ(entradas, 2u) << erros;
    EXPECT_NE(erros.find("INICIA_VARIAVEL_BANCO"), std::string::npos) << erros;
    EXPECT_EQ(ConsultaServidor("SELECT LIST(SES_VARIAVEL) FROM SESSOES"), "APLICACAO");
    EXPECT_FALSE(servico->Dados().TRIniciavel.Ativa());
}

TEST_F(CaixaTest, ImpressoraQueFalhaDaEntradaSemLocal) {
    servico->Dados().DadosServidor.Fecha();
    ExecutaNoServidor("DROP TABLE IMPRESSORASFISCAIS");
    servico->Dados().DadosServidor.Abre();
    // The result equals that of an unknown serial; only the error entry, whose place is blank
    // after the tab, tells them apart.
    EXPECT_EQ(servico->PegaUsuario("BE0123456789"), "");
    auto erros = Erros();
    EXPECT_EQ(erros.rfind("09:05:07\t\r\n", 0), 0u) << erros;
    EXPECT_NE(erros.find("IMPRESSORASFISCAIS"), std::string::npos) << erros;
}

} // namespace
} // namespace replicorda
