#include "ConexaoTeste.h"
#include "FalhasTeste.h"
#include "db/Comando.h"
#include "db/ErroBanco.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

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

// A till holds one PDV row while the batch has 1 + N entries on it among others. Only the
// first of them waits for the till; before the batch goes on it makes durable what it did,
// so a second till waiting on a row the batch changed earlier gets it, whatever N is; the
// later entries on the held row fail at once; the entries on other rows are applied.
class ConflitoNoLoteTest : public test::FalhasTeste, public ::testing::WithParamInterface<int> {
protected:
    static constexpr const char* Alterada = "7100000000001"; // changed before the conflict
    static constexpr const char* Presa = "7100000000002";    // held by the first till

    static std::string Nova(int i) {
        return "71000000001" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    }
    static std::string Clausula(const std::string& codigo) {
        return "WHERE BRR_BARRA = '" + codigo + "'";
    }

    ConflitoNoLoteTest() {
        configuracao.esperaBloqueio = 1;
        NovoProcesso();
        SemRefresco();
        // Every stamp of the product hash is counted on the PDV side.
        ExecutaNoPdv("CREATE TABLE CARIMBOS (N INTEGER)");
        ExecutaNoPdv("CREATE TRIGGER CONTA_CARIMBO FOR PARAMETROSECF AFTER UPDATE AS BEGIN "
                     "INSERT INTO CARIMBOS VALUES (1); END");
        ExecutaNoPdv(std::string("EXECUTE BLOCK AS BEGIN ") + "INSERT INTO BARRAS VALUES ('" +
                     Alterada + "', 1); INSERT INTO BARRAS VALUES ('" + Presa + "', 1); END");
        std::string servidor = std::string("EXECUTE BLOCK AS BEGIN INSERT INTO BARRAS VALUES ('") +
                               Alterada + "', 77); INSERT INTO BARRAS VALUES ('" + Presa +
                               "', 78);";
        std::vector<test::Entrada> fila{{"PRODUTOS", "I", "WHERE PRD_CODIGO = 512"},
                                        {"BARRAS", "I", Clausula(Alterada)},
                                        {"BARRAS", "I", Clausula(Presa)}};
        for (int i = 1; i <= GetParam(); ++i) {
            servidor += "INSERT INTO BARRAS VALUES ('" + Nova(i) + "', 79);";
            fila.push_back({"BARRAS", "I", Clausula(Presa)});
            fila.push_back({"BARRAS", "I", Clausula(Nova(i))});
        }
        ExecutaNoServidor(servidor + " END");
        Enfileira(fila);
    }

    std::string Valor(const std::string& codigo) {
        return ConsultaPdv("SELECT COALESCE(MAX(PRD_CODIGO), '') FROM BARRAS WHERE BRR_BARRA = '" +
                           codigo + "'");
    }
    static std::size_t Vezes(const std::string& texto, const std::string& parte) {
        std::size_t n = 0;
        for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1))
            ++n;
        return n;
    }
};

TEST_P(ConflitoNoLoteTest, OCaixaEsperaUmBloqueioNoMaximo) {
    const int n = GetParam();
    // The first till: a sale holding a bar code's row.
    test::ConexaoTeste caixa(servidor, bancoPdv);
    caixa.transacao.Inicia();
    db::Comando trava(caixa.conexao);
    trava.Adiciona("UPDATE BARRAS SET PRD_CODIGO = 5 " + Clausula(Presa));
    trava.Executa();

    // The second till, once the batch has changed a row, wants that row too and waits for it
    // as long as it takes.
    test::ConexaoTeste segundo(servidor, bancoPdv);
    std::mutex mutex;
    std::condition_variable mudou;
    bool segundoPegou = false;
    std::string falhaDoSegundo;
    std::thread segundoCaixa;
    auto pegaAAlterada = [&] {
        try {
            segundo.transacao.Inicia();
            db::Comando comando(segundo.conexao);
            comando.Adiciona("UPDATE BARRAS SET PRD_CODIGO = 9 " + Clausula(Alterada));
            try {
                comando.Executa();
            } catch (const db::ErroBanco& e) {
                // Firebird 3 ends a read-committed wait on a row that another transaction
                // changed and committed with an update conflict; the till tries again.
                if (!e.ConflitoBloqueio())
                    throw;
                comando.Executa();
            }
        } catch (const std::exception& e) {
            falhaDoSegundo = e.what();
        }
        std::lock_guard trava(mutex);
        segundoPegou = true;
        mudou.notify_all();
    };

    // The PDV transactions that wait on a lock for the configured second, as the server
    // sees them after each entry: the batch's until the conflict, none after it.
    std::vector<std::string> esperamBloqueio;
    // What the first entry after the conflict finds.
    bool pegouAntes = false;
    std::string alteradaAntes, carimbosAntes, filaAntes;
    servico->Coletor().DefineProgresso([&](int feitas, int) {
        esperamBloqueio.push_back(
            ConsultaPdv("SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$LOCK_TIMEOUT = 1"));
        if (feitas == 2) // the row of the second entry is the batch's now
            segundoCaixa = std::thread(pegaAAlterada);
        if (feitas != 4)
            return;
        {
            // Long enough for anything but a till left waiting for the batch's end.
            std::unique_lock espera(mutex);
            pegouAntes =
                mudou.wait_for(espera, std::chrono::seconds(60), [&] { return segundoPegou; });
        }
        alteradaAntes = Valor(Alterada);
        carimbosAntes = ConsultaPdv("SELECT COUNT(*) FROM CARIMBOS");
        filaAntes = Fila();
    });

    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    if (segundoCaixa.joinable())
        segundoCaixa.join();

    // The second till had the row before the batch went past the first entry after the
    // conflict: the changes before the conflict and their queue deletions were committed,
    // with the product hash stamped after the product change.
    // Read after entries 1 to 3, the third meeting the till; then the batch stops waiting.
    std::vector<std::string> esperado{"1", "1", "1"};
    esperado.resize(3 + 2 * n, "0");
    EXPECT_EQ(esperamBloqueio, esperado);
    EXPECT_TRUE(pegouAntes);
    EXPECT_EQ(falhaDoSegundo, "");
    EXPECT_EQ(alteradaAntes, "77");
    EXPECT_EQ(carimbosAntes, "1");
    std::string presas = Clausula(Presa);
    for (int i = 0; i < n; ++i)
        presas += "|" + Clausula(Presa);
    EXPECT_EQ(filaAntes.find("PRD_CODIGO"), std::string::npos) << filaAntes;
    EXPECT_EQ(filaAntes.find(Alterada), std::string::npos) << filaAntes;

    // Every entry on the held row stayed queued with its error entry; every other entry was
    // applied.
    EXPECT_EQ(Fila(), presas);
    const std::string erros = Erros();

    EXPECT_EQ(Vezes(erros, "\tBARRAS\r\n"), std::size_t(n + 1)) << erros;
    EXPECT_EQ(Vezes(erros, "\r\nIncluindo " + Clausula(Presa) + "\r\n"), std::size_t(n + 1))
        << erros;
    for (int i = 1; i <= n; ++i)
        EXPECT_EQ(Valor(Nova(i)), "79") << i;
    EXPECT_EQ(Valor(Presa), "1");

    segundo.transacao.Rollback();
    caixa.transacao.Rollback();
    // The till is gone: the next cycle applies the entries on its row.
    NovoProcesso();
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(Fila(), "");
    EXPECT_EQ(Valor(Presa), "78");
    EXPECT_EQ(Valor(Alterada), "77");
}

INSTANTIATE_TEST_SUITE_P(EntradasNaLinhaPresa, ConflitoNoLoteTest, ::testing::Values(1, 6));

} // namespace
} // namespace replicorda
