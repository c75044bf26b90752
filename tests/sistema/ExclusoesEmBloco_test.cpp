#include "ConexaoTeste.h"
#include "FalhasTeste.h"
#include "db/Comando.h"
#include "db/ErroBanco.h"
#include "service/ExclusoesDoBloco.h"
#include "service/estado/EstadoCiclo.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

// A block's queue deletions go to the server together before its commits. An entry that
// fails inside such a block, by its upsert or by its own queue deletion (a trigger on the
// queue refuses it, or another transaction holds its queue row), is the only one left
// queued, with its own error entry and the server's own text; its neighbours are applied
// and leave the queue; the activity lines come in the order entry by entry gives them.

namespace replicorda {
namespace {

enum class Falha {
    Upsert,         // the PDV refuses the entry's row
    GatilhoNaFila,  // a trigger on the server's queue refuses the entry's deletion
    BloqueioNaFila, // another transaction holds the entry's queue row
};

struct Caso {
    const char* nome;
    int entradas;
    Falha falha;
    std::vector<int> falhando; // entry numbers, from 1
};

std::string Barra(int i) {
    const std::string n = std::to_string(i);
    return "7" + std::string(12 - n.size(), '0') + n;
}
int Codigo(int i) {
    return 1000 + i;
}
std::string Clausula(int i) {
    return "WHERE BRR_BARRA = '" + Barra(i) + "'";
}
// The server's counters (transaction numbers) change from one attempt to the next.
std::string SemNumeros(std::string texto) {
    std::replace_if(
        texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; }, '#');
    return texto;
}

class ExclusoesEmBlocoTest : public test::FalhasTeste, public ::testing::WithParamInterface<Caso> {
protected:
    ExclusoesEmBlocoTest() {
        // A held row is waited on for a second, as an operator may set it.
        ::setenv("REPLICORDA_ESPERA_BLOQUEIO", "1", 1);
        configuracao.esperaBloqueio = LeConfiguracao().esperaBloqueio;
        ::unsetenv("REPLICORDA_ESPERA_BLOQUEIO");
        NovoProcesso();
        SemRefresco();
        const auto& caso = GetParam();
        for (int bloco = 1; bloco <= caso.entradas; bloco += 40) {
            std::string sql = "EXECUTE BLOCK AS BEGIN\n";
            for (int i = bloco; i < bloco + 40 && i <= caso.entradas; ++i) {
                sql += "INSERT INTO BARRAS VALUES ('" + Barra(i) + "', 77);\n";
                test::Entrada e{"BARRAS", "I", Clausula(i)};
                e.codigo = Codigo(i);
                sql += test::InsercaoNaFila(e) + ";\n";
            }
            ExecutaNoServidor(sql + "END");
        }
    }

    bool Falha(int i) const {
        const auto& f = GetParam().falhando;
        return std::find(f.begin(), f.end(), i) != f.end();
    }
    std::string Codigos() const {
        std::string lista;
        for (int i : GetParam().falhando)
            lista += (lista.empty() ? "" : ", ") + std::to_string(Codigo(i));
        return lista;
    }

    // What the deletion of entry i alone gets from the server now, in a transaction of its
    // own that waits on a held row as the service's does; undone afterwards.
    std::string ErroDaExclusaoSozinha(int i) {
        test::ConexaoTeste conexao(servidor, bancoServidor);
        db::Transacao transacao(conexao.conexao, {.isolamento = db::Isolamento::LeituraConfirmada,
                                                  .bloqueio = db::Bloqueio::Espera,
                                                  .esperaMaxima = 1});
        transacao.Inicia();
        db::Comando apaga(conexao.conexao, &transacao);
        apaga.Adiciona("DELETE FROM EXPORTAPAF WHERE EXP_CODIGO = " + std::to_string(Codigo(i)) +
                       " AND EXP_FILIAL = 1 AND EXP_CAIXA = 3");
        std::string erro;
        try {
            apaga.Executa();
        } catch (const db::ErroBanco& e) {
            erro = e.what();
        }
        transacao.Rollback();
        return erro;
    }
};

TEST_P(ExclusoesEmBlocoTest, SoAEntradaQueFalhaFicaNaFila) {
    const Caso caso = GetParam();
    std::unique_ptr<test::ConexaoTeste> outra; // holds the queue rows while the batch runs
    switch (caso.falha) {
    case Falha::Upsert:
        ExecutaNoPdv("CREATE EXCEPTION RECUSADA 'linha recusada pelo PDV'");
        ExecutaNoPdv("CREATE TRIGGER RECUSA FOR BARRAS BEFORE INSERT OR UPDATE AS BEGIN "
                     "IF (CAST(NEW.BRR_BARRA AS BIGINT) - 7000000000000 IN (" +
                     [&] {
                         std::string lista;
                         for (int i : caso.falhando)
                             lista += (lista.empty() ? "" : ", ") + std::to_string(i);
                         return lista;
                     }() +
                     ")) THEN EXCEPTION RECUSADA; END");
        break;
    case Falha::GatilhoNaFila:
        ExecutaNoServidor("CREATE EXCEPTION FILA_PRESA 'esta entrada não sai da fila'");
        ExecutaNoServidor("CREATE TRIGGER PRENDE_FILA FOR EXPORTAPAF BEFORE DELETE AS BEGIN "
                          "IF (OLD.EXP_CODIGO IN (" +
                          Codigos() + ")) THEN EXCEPTION FILA_PRESA; END");
        break;
    case Falha::BloqueioNaFila: {
        outra = std::make_unique<test::ConexaoTeste>(servidor, bancoServidor);
        outra->transacao.Inicia();
        db::Comando trava(outra->conexao);
        trava.Adiciona("UPDATE EXPORTAPAF SET EXP_HORA = EXP_HORA WHERE EXP_CODIGO IN (" +
                       Codigos() + ")");
        trava.Executa();
        break;
    }
    }
    const bool falhaNaFila = caso.falha != Falha::Upsert;
    // The texts the deletions alone get, in the same situation.
    std::vector<std::string> textos;
    if (falhaNaFila)
        for (int i : caso.falhando)
            textos.push_back(ErroDaExclusaoSozinha(i));

    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");

    // Only the failing entries stay queued.
    std::string fila, pdv;
    for (int i : caso.falhando)
        fila += (fila.empty() ? "" : "|") + Clausula(i);
    EXPECT_EQ(Fila(), fila);
    for (int i = 1; i <= caso.entradas; ++i)
        if (falhaNaFila || !Falha(i))
            pdv += (pdv.empty() ? "" : ",") + Barra(i);
    EXPECT_EQ(ConsultaPdv("SELECT COALESCE(LIST(BRR_BARRA), '') FROM (SELECT * FROM BARRAS "
                          "WHERE BRR_BARRA STARTING WITH '7000' ORDER BY 1)"),
              pdv);

    // The activity lines as one entry at a time writes them.
    std::vector<std::string> esperadas;
    for (int i = 1; i <= caso.entradas; ++i) {
        if (caso.falha == Falha::Upsert && Falha(i))
            continue;
        esperadas.push_back("Atualizado Registro BARRAS\t\t\tCláusula: " + Clausula(i));
        if (!Falha(i))
            esperadas.push_back(
                "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE EXP_CODIGO = " +
                std::to_string(Codigo(i)) + " AND EXP_FILIAL = 1 AND EXP_CAIXA = 3");
    }
    const auto atividades = Atividades();
    const auto inicio =
        std::find(atividades.begin(), atividades.end(), "Capturando Dados a Serem Importados");
    const auto fim =
        std::find(atividades.begin(), atividades.end(), "Desconectando-se do Servidor");
    ASSERT_NE(inicio, atividades.end());
    ASSERT_NE(fim, atividades.end());
    EXPECT_EQ(std::vector<std::string>(inicio + 1, fim), esperadas);

    // One error entry per failing entry, in order, each with its own detail and, for a
    // deletion, the text the deletion alone gets.
    std::string erros;
    for (std::size_t k = 0; k < caso.falhando.size(); ++k) {
        const int i = caso.falhando[k];
        if (falhaNaFila) {
            erros += "09:05:07\tBARRAS\r\n" + textos[k] + "\r\nApagando Exporta Paf\r\n\r\n";
        } else {
            const auto lido = Erros();
            EXPECT_NE(lido.find("RECUSADA"), std::string::npos) << lido;
            EXPECT_NE(lido.find("\r\nIncluindo " + Clausula(i) + "\r\n"), std::string::npos)
                << lido;
        }
    }
    if (falhaNaFila) {
        EXPECT_EQ(SemNumeros(Erros()), SemNumeros(erros));
        EXPECT_NE(
            Erros().find(caso.falha == Falha::GatilhoNaFila ? "FILA_PRESA" : "update conflicts"),
            std::string::npos)
            << Erros();
    }

    // The status record counts each entry once, the failing ones as failed.
    const auto estado = LeEstado(ArquivoEstado(pasta.Caminho(), "CAIXA01"));
    ASSERT_TRUE(estado);
    const int falhas = static_cast<int>(caso.falhando.size());
    EXPECT_EQ(estado->aplicadas, caso.entradas - falhas);
    EXPECT_EQ(estado->falhas, falhas);
    std::vector<int> codigos, esperados;
    for (const auto& e : estado->entradasComFalha)
        codigos.push_back(e.codigo);
    for (int i : caso.falhando)
        esperados.push_back(Codigo(i));
    std::sort(codigos.begin(), codigos.end());
    EXPECT_EQ(codigos, esperados);

    // Once nothing refuses them any more, the next cycle finishes the queue.
    outra.reset();
    if (caso.falha == Falha::Upsert)
        ExecutaNoPdv("DROP TRIGGER RECUSA");
    if (caso.falha == Falha::GatilhoNaFila)
        ExecutaNoServidor("DROP TRIGGER PRENDE_FILA");
    NovoProcesso();
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(Fila(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ExclusoesEmBlocoTest,
    ::testing::Values(
        Caso{"UpsertNoMeio", 5, Falha::Upsert, {3}},
        Caso{"GatilhoNoMeio", 5, Falha::GatilhoNaFila, {3}},
        Caso{"GatilhoNaPrimeiraENaUltima", 5, Falha::GatilhoNaFila, {1, 5}},
        Caso{"GatilhoEmDoisBlocosDeCem", 130, Falha::GatilhoNaFila, {50, 51, 100, 120}},
        Caso{"BloqueioNoMeio", 5, Falha::BloqueioNaFila, {3}},
        Caso{"BloqueioEmDoisBlocosDeCem", 130, Falha::BloqueioNaFila, {2, 120}}),
    [](const auto& info) { return std::string(info.param.nome); });

// The statement that deletes a block: integer literals only, each deletion marked first.
TEST(TextoDoBlocoTest, LiteraisInteirosEMarcas) {
    std::vector<EntradaExportacao> entradas(3);
    entradas[0].codigo = 57;
    entradas[0].filial = 1;
    entradas[0].caixa = 3;
    entradas[1].codigo = -2147483647 - 1;
    entradas[1].filial = 2;
    entradas[1].caixa = 4;
    entradas[2].codigo = 9;
    EXPECT_EQ(ExclusoesDoBloco::TextoDoBloco(entradas, 0, 2, 7),
              "EXECUTE BLOCK AS\r\nDECLARE N INTEGER;\r\nBEGIN\r\n"
              "N = RDB$SET_CONTEXT('USER_TRANSACTION', 'REPLICORDA_APAGANDO', '7/0');\r\n"
              "DELETE FROM EXPORTAPAF WHERE EXP_CODIGO = 57 AND EXP_FILIAL = 1 AND "
              "EXP_CAIXA = 3;\r\n"
              "N = RDB$SET_CONTEXT('USER_TRANSACTION', 'REPLICORDA_APAGANDO', '7/1');\r\n"
              "DELETE FROM EXPORTAPAF WHERE EXP_CODIGO = -2147483648 AND EXP_FILIAL = 2 AND "
              "EXP_CAIXA = 4;\r\n"
              "END\r\n");
}

TEST(TextoDoBlocoTest, SemPosicaoNoBloco) {
    EXPECT_EQ(ExclusoesDoBloco::SemPosicaoNoBloco("a\r\nb\r\nAt block line: 5, col: 1"), "a\r\nb");
    EXPECT_EQ(ExclusoesDoBloco::SemPosicaoNoBloco("a\r\nAt trigger 'T' line: 1, col: 2"),
              "a\r\nAt trigger 'T' line: 1, col: 2");
    EXPECT_EQ(ExclusoesDoBloco::SemPosicaoNoBloco("a\r\nAt trigger 'T' line: 1, col: 2\nAt "
                                                  "block line: 7, col: 1"),
              "a\r\nAt trigger 'T' line: 1, col: 2");
    EXPECT_EQ(ExclusoesDoBloco::SemPosicaoNoBloco("sem linhas"), "sem linhas");
    EXPECT_EQ(ExclusoesDoBloco::SemPosicaoNoBloco("At block line: 1, col: 1"),
              "At block line: 1, col: 1");
}

} // namespace
} // namespace replicorda
