#include "CofreTeste.h"
#include "ServicoTeste.h"
#include "platform/Codificacao.h"
#include "service/SenhaBanco.h"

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

// SYSEMP.DAT as a Linux editor saves it (UTF-8, with or without a byte-order mark) names
// the same accented folder as the station's Windows-1252 file does; the station INI file's
// accented key is the operator's, not a duplicate.
TEST_F(InternacionalTest, SysempEIniEmQualquerCodificacao) {
    bancoPdv = servidor.CriaBanco(servidor.PastaDados() /
                                      platform::CaminhoDeTexto("Filial São João") / "PDV Ação.fdb",
                                  test::Fixture("pdv.sql"));
    GravaSysemp();
    const std::string ansi = test::LeBytes(pasta / "SYSEMP.DAT");
    const std::string utf8 = platform::DeAnsi(ansi);
    ASSERT_NE(ansi, utf8);
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    const Caso casos[] = {
        {"Windows-1252", ansi}, {"UTF-8", utf8}, {"UTF-8 BOM", "\xEF\xBB\xBF" + utf8}};
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7000000000099', 77)");
    for (const auto& caso : casos) {
        test::GravaBytes(pasta / "SYSEMP.DAT", caso.bytes);
        test::GravaBytes(
            pasta / "CAIXA01.ini",
            std::string(caso.bytes.substr(0, 3) == "\xEF\xBB\xBF" ? "\xEF\xBB\xBF" : "") +
                "[Replicorda]\r\nLog Atividades=1\r\n" +
                (caso.bytes == ansi ? platform::ParaAnsi("Segundos Aguardar Após Leitura")
                                    : std::string("Segundos Aguardar Após Leitura")) +
                "=9\r\n");
        ExecutaNoPdv("DELETE FROM BARRAS");
        Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000099'"}});
        NovoProcesso();
        servico->ExecutaUmaVez();
        EXPECT_EQ(Erros(), "") << caso.nome;
        EXPECT_EQ(ConsultaPdv("SELECT LIST(BRR_BARRA || ':' || PRD_CODIGO) FROM BARRAS"),
                  "7000000000099:77")
            << caso.nome;
        EXPECT_EQ(servico->Contexto().campos.SegundosPausa, 9) << caso.nome;
        // Written back in the file's encoding, the key once.
        const auto ini = test::LeBytes(pasta / "CAIXA01.ini");
        EXPECT_EQ(platform::EhUtf8NaoAscii(ini), caso.bytes != ansi) << caso.nome << ": " << ini;
        const std::string chave =
            caso.bytes == ansi ? platform::ParaAnsi("Leitura=") : std::string("Leitura=");
        EXPECT_EQ(ini.find(chave), ini.rfind(chave)) << caso.nome << ": " << ini;
    }
}

// A database path that cannot be opened: the error entry says which file named it.
TEST_F(InternacionalTest, FalhaDeConexaoNomeiaOSysemp) {
    test::GravaBytes(pasta / "SYSEMP.DAT",
                     "[COMUNICAÇÃO PAF-ECF]\r\nBase=C:\\Dados\\São.FDB\r\nHost=127.0.0.1\r\n"
                     "Porta=" +
                         std::to_string(servidor.Porta()) + "\r\n");
    NovoProcesso();
    servico->Contexto().campos.Estacao = "CAIXA01";
    try {
        servico->ExecutaUmaVez();
    } catch (const std::exception&) {
        // Without a PDV database the cycle cannot go on; what matters is its error entry.
    }
    const auto erros = Erros();
    const auto pdv = erros.find("\tBase do PDV\r\n");
    ASSERT_NE(pdv, std::string::npos) << erros;
    EXPECT_NE(erros.find("Conexão 127.0.0.1/" + std::to_string(servidor.Porta()) +
                             ":C:\\Dados\\São.FDB de " +
                             platform::TextoDeCaminho(pasta / "SYSEMP.DAT") +
                             " [COMUNICAÇÃO PAF-ECF]\r\n",
                         pdv),
              std::string::npos)
        << erros;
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
    servico->Contexto().campos.Estacao = "CAIXA01";
    EnfileiraBarra();

    Configuracao semPadrao = configuracao;
    semPadrao.senhaPadrao = "not the default";
    EXPECT_EQ(PegaSenhaBanco(servidor.Host(), std::to_string(servidor.Porta()), semPadrao),
              senhaZavre)
        << "the vault was not read";
    servico->ExecutaUmaVez();
    EXPECT_EQ(servico->Contexto().campos.SenhaServidor, senhaZavre);
    EsperaBarraReplicada();
}

} // namespace
} // namespace replicorda
