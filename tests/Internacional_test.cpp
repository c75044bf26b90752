#include "CofreTeste.h"
#include "SenhaBanco.h"
#include "ServicoTeste.h"
#include "platform/Codificacao.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

// Database paths and passwords with accents, as a station in Brazil has them, reach the
// server as they were written.
class InternacionalTest : public test::ServicoTeste {
protected:
    InternacionalTest() {
        fs::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=1\r\n");
    }

    // One bar code on the server, queued for register 3 of branch 1.
    void EnfileiraBarra() {
        ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7000000000099', 77)");
        Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000099'"}});
    }

    void EsperaBarraReplicada() {
        EXPECT_EQ(Erros(), "");
        EXPECT_EQ(ConsultaPdv("SELECT LIST(BRR_BARRA || ':' || PRD_CODIGO) FROM BARRAS"),
                  "7000000000099:77");
        EXPECT_EQ(ConsultaServidor("SELECT COUNT(*) FROM EXPORTAPAF"), "0");
    }
};

TEST_F(InternacionalTest, BaseDoPdvNumaPastaComAcentos) {
    bancoPdv = servidor.CriaBanco(servidor.PastaDados() /
                                      platform::CaminhoDeTexto("Filial São João") / "PDV Ação.fdb",
                                  test::Fixture("pdv.sql"));
    GravaSysemp();
    EnfileiraBarra();
    servico->ExecutaUmaVez();
    EsperaBarraReplicada();
}

// Restores a login's password when the test ends, so the other tests of the program
// can still log in.
class SenhaTemporaria {
public:
    SenhaTemporaria(test::ServidorFirebird& servidor, std::string usuario, const std::string& nova,
                    fs::path banco)
        : servidor_(servidor), usuario_(std::move(usuario)), antiga_(servidor.Senha(usuario_)),
          banco_(std::move(banco)) {
        servidor_.MudaSenha(usuario_, nova, banco_);
    }
    ~SenhaTemporaria() {
        try {
            servidor_.MudaSenha(usuario_, antiga_, banco_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "Cannot restore the password of " << usuario_ << ": " << e.what();
        }
    }
    SenhaTemporaria(const SenhaTemporaria&) = delete;
    SenhaTemporaria& operator=(const SenhaTemporaria&) = delete;

private:
    test::ServidorFirebird& servidor_;
    std::string usuario_;
    std::string antiga_;
    fs::path banco_;
};

// The server password comes from the vault, scrambled, and holds accents and a quote; the
// vault login's own password and the default login password have accents too.
TEST_F(InternacionalTest, SenhasComAcentosEAspas) {
    const std::string senhaZavre = "São João d'Ávila";
    const std::string senhaCofre = "Cofre çé'ü";
    SenhaTemporaria cofre(servidor, configuracao.usuarioCofre, senhaCofre, bancoServidor);
    SenhaTemporaria zavre(servidor, "ZAVRE", senhaZavre, bancoServidor);
    // The PDV database is on the same server, so the default password must be ZAVRE's.
    configuracao.senhaPadrao = senhaZavre;
    configuracao.senhaCofre = senhaCofre;
    test::GuardaSenhaNoCofre(servidor, senhaZavre, configuracao.chaveSenha);
    NovoProcesso();
    servico->Estacao = "CAIXA01";
    EnfileiraBarra();

    Configuracao semPadrao = configuracao;
    semPadrao.senhaPadrao = "not the default";
    EXPECT_EQ(PegaSenhaBanco(servidor.Host(), std::to_string(servidor.Porta()), semPadrao),
              senhaZavre)
        << "the vault was not read";
    servico->ExecutaUmaVez();
    EXPECT_EQ(servico->SenhaServidor, senhaZavre);
    EsperaBarraReplicada();
}

} // namespace
} // namespace replicorda
