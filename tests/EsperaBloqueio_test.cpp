#include "ConexaoTeste.h"
#include "FalhasTeste.h"
#include "db/Comando.h"

#include <cstdlib>
#include <gtest/gtest.h>

// A till holds a PDV row locked: the entry that must change it gives up after the lock
// timeout, is logged and stays queued; the rest of the batch goes on, and the entry is
// applied in a later cycle once the lock is gone.

namespace replicorda {
namespace {

class EsperaBloqueioTest : public test::FalhasTeste {
protected:
    EsperaBloqueioTest() {
        // Set as an operator sets it: through the environment.
        ::setenv("REPLICORDA_ESPERA_BLOQUEIO", "1", 1);
        configuracao.esperaBloqueio = LeConfiguracao().esperaBloqueio;
        ::unsetenv("REPLICORDA_ESPERA_BLOQUEIO");
        NovoProcesso();
        SemRefresco();
        ExecutaNoPdv("INSERT INTO BARRAS VALUES ('7000000000001', 1)");
        ExecutaNoServidor("EXECUTE BLOCK AS BEGIN "
                          "INSERT INTO BARRAS VALUES ('7000000000001', 77); "
                          "INSERT INTO BARRAS VALUES ('7000000000002', 78); END");
        Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000001'"},
                   {"BARRAS", "I", "WHERE BRR_BARRA = '7000000000002'"}});
    }

    std::string Barras() {
        return ConsultaPdv("SELECT COALESCE(LIST(BRR_BARRA || '=' || PRD_CODIGO, '|'), '') FROM "
                           "(SELECT * FROM BARRAS WHERE BRR_BARRA STARTING WITH '7000' ORDER "
                           "BY 1)");
    }
};

TEST_F(EsperaBloqueioTest, EntradaBloqueadaFicaNaFilaEOLoteSegue) {
    EXPECT_EQ(configuracao.esperaBloqueio, 1);
    {
        // The till: an update not yet committed.
        test::ConexaoTeste caixa(servidor, bancoPdv);
        caixa.transacao.Inicia();
        db::Comando trava(caixa.conexao);
        trava.Adiciona("UPDATE BARRAS SET PRD_CODIGO = 5 WHERE BRR_BARRA = '7000000000001'");
        trava.Executa();

        // It waits for the till (a second here), then gives up on that entry only.
        EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
        EXPECT_EQ(Fila(), "WHERE BRR_BARRA = '7000000000001'");
        const std::string erros = Erros();
        EXPECT_EQ(erros.rfind("09:05:07\tBARRAS\r\n", 0), 0u) << erros;
        // The server's words for a lock it waited on in vain.
        EXPECT_NE(erros.find("update conflicts with concurrent update"), std::string::npos)
            << erros;
        EXPECT_NE(erros.find("Incluindo WHERE BRR_BARRA = '7000000000001'"), std::string::npos)
            << erros;
        caixa.transacao.Rollback();
    }
    EXPECT_EQ(Barras(), "7000000000001=1|7000000000002=78");

    // The lock is gone: the next cycle applies the entry.
    const auto erros = Erros();
    NovoProcesso();
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(Fila(), "");
    EXPECT_EQ(Barras(), "7000000000001=77|7000000000002=78");
    EXPECT_EQ(Erros(), erros);
}

} // namespace
} // namespace replicorda
