#include "BancoTeste.h"
#include "ConexaoTeste.h"
#include "Espera.h"
#include "ProxyTcp.h"
#include "db/ErroBanco.h"
#include "db/Eventos.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace replicorda::db {
namespace {

using namespace std::chrono_literals;

// An attachment for events on the private server: what it hears, counted.
class EventosTest : public test::BancoTeste {
protected:
    std::unique_ptr<Eventos> Escuta(const std::string& texto, const std::string& nome) {
        return std::make_unique<Eventos>(
            texto, Login(), nome, [this] { ++ouvidos; }, [this] { ++perdas; });
    }
    // Posts the events in one committed transaction of another attachment.
    void Posta(std::initializer_list<const char*> nomes) {
        std::string sql = "EXECUTE BLOCK AS BEGIN ";
        for (const char* nome : nomes)
            sql += std::string("POST_EVENT '") + nome + "'; ";
        test::ExecutaEm(servidor, arquivo, sql + "END");
    }

    std::atomic<int> ouvidos{0}, perdas{0};
};

TEST_F(EventosTest, OuveOSeuNomeSoDepoisDoCommitESoEle) {
    auto eventos = Escuta(endereco, "CAIXA_1_3");
    // Another name first, then its own: its own is heard once, nothing before it.
    Posta({"CAIXA_1_4"});
    Posta({"CAIXA_1_3"});
    ASSERT_TRUE(test::EsperaAte([&] { return ouvidos > 0; }, 10s));
    EXPECT_EQ(ouvidos, 1);
    // Two posts in one transaction are one delivery.
    Posta({"CAIXA_1_3", "CAIXA_1_3"});
    ASSERT_TRUE(test::EsperaAte([&] { return ouvidos > 1; }, 10s));
    EXPECT_EQ(ouvidos, 2);
    EXPECT_FALSE(eventos->Perdida());
    EXPECT_EQ(perdas, 0);
}

TEST_F(EventosTest, PostagensEntreDuasEntregasNaoSePerdem) {
    auto eventos = Escuta(endereco, "CAIXA_2_1");
    // Many separate commits in a row: however the client groups them, each commit after the
    // last delivery is heard by a later one, and the last is never left unheard.
    for (int i = 0; i < 20; ++i)
        Posta({"CAIXA_2_1"});
    ASSERT_TRUE(test::EsperaAte([&] { return ouvidos > 0; }, 10s));
    const int antes = ouvidos;
    Posta({"CAIXA_2_1"});
    ASSERT_TRUE(test::EsperaAte([&] { return ouvidos > antes; }, 10s));
    EXPECT_LE(ouvidos, 21);
}

TEST_F(EventosTest, AFalhaDeLoginTrazOTextoDoServidor) {
    auto login = Login();
    login.senha = "errada";
    try {
        Eventos eventos(
            endereco, login, "X", [] {}, [] {});
        FAIL() << "attached with a wrong password";
    } catch (const ErroBanco& e) {
        EXPECT_NE(std::string(e.what()).find("user name and password are not defined"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(EventosTest, OLinkCortadoEhUmaPerda) {
    test::ProxyTcp proxy(servidor.Porta(), 0);
    auto eventos = Escuta(servidor.Host() + "/" + std::to_string(proxy.Porta()) + ":" +
                              test::CaminhoNoServidor(arquivo.string()),
                          "CAIXA_3_1");
    proxy.CortaTodas();
    ASSERT_TRUE(test::EsperaAte([&] { return perdas > 0; }, 20s));
    EXPECT_TRUE(eventos->Perdida());
    EXPECT_EQ(perdas, 1);
    // Destroying a lost attachment is quiet.
    eventos.reset();
}

} // namespace
} // namespace replicorda::db
