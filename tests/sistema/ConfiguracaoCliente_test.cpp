// The client configuration setting on the server and vault connections: with
// "WireCrypt = Required" and "AuthClient = Srp256, Srp" the service reads the vault and
// opens the server database of a server that accepts encrypted connections only; a client
// that asks for what a server refuses does not connect.

#include "AmbienteFirebird.h"
#include "CofreTeste.h"
#include "Falsos.h"
#include "db/Consulta.h"
#include "service/Principal.h"
#include "service/SenhaBanco.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

const char* const Recomendada = "WireCrypt = Required; AuthClient = Srp256, Srp";

// The server connection of a service object with the client configuration `valor`, opened
// on `banco`; "" when it opened, the failure's text otherwise. `estado` receives whether the
// wire is encrypted and the login's authentication method.
std::string AbreServidor(test::ServidorFirebird& servidor, const std::filesystem::path& banco,
                         const std::string& valor, std::string* estado = nullptr) {
    Configuracao configuracao;
    configuracao.configuracaoCliente = ConfiguracaoClienteDe(valor);
    TTavReplicorda servico(TTavReplicorda::Plataforma{std::make_unique<test::MaquinaFalsa>(),
                                                      std::make_unique<test::RelogioFalso>()},
                           configuracao);
    servico.Dados().DadosServidor.DefineTexto(servidor.Endereco(banco.string()));
    servico.Dados().DadosServidor.DefineOpcoes(
        ModuloDados::LoginPadrao(servidor.Senha("ZAVRE"), configuracao.configuracaoCliente));
    try {
        servico.Dados().DadosServidor.Abre();
    } catch (const std::exception& e) {
        return e.what();
    }
    if (estado) {
        db::Consulta q(servico.Dados().DadosServidor);
        q.Adiciona("SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') || ' ' || MON$AUTH_METHOD "
                   "FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        q.Abre();
        *estado = q.Texto(0);
    }
    servico.Dados().DadosServidor.Fecha();
    return "";
}

TEST(ConfiguracaoClienteTest, ServidorQueExigeCifra) {
    test::ServidorFirebird cifrado("Required");
    const auto banco =
        cifrado.CriaBanco(cifrado.PastaDados() / "servidor.fdb", test::Fixture("servidor.sql"));
    Configuracao configuracao;
    test::GuardaSenhaNoCofre(cifrado, cifrado.Senha("ZAVRE"), configuracao.chaveSenha);

    // The vault, read with the recommended configuration.
    configuracao.usuarioCofre = "COFRE";
    configuracao.senhaCofre = cifrado.Senha("COFRE");
    configuracao.senhaPadrao = "reserva";
    configuracao.configuracaoCliente = ConfiguracaoClienteDe(Recomendada);
    EXPECT_EQ(PegaSenhaBanco(cifrado.Host(), std::to_string(cifrado.Porta()), configuracao),
              cifrado.Senha("ZAVRE"));

    // The server database, over an encrypted wire with an SRP login (the server's own
    // AuthServer decides between Srp256 and Srp; never the legacy login).
    std::string estado;
    EXPECT_EQ(AbreServidor(cifrado, banco, Recomendada, &estado), "");
    EXPECT_TRUE(estado == "TRUE Srp256" || estado == "TRUE Srp") << estado;

    // What each side refuses, the client's configuration included.
    auto& simples = test::Servidor(); // WireCrypt = Disabled
    const auto bancoSimples =
        simples.CriaBanco(simples.PastaDados() / "simples.fdb", test::Fixture("servidor.sql"));
    struct Caso {
        test::ServidorFirebird* servidor;
        std::filesystem::path banco;
        std::string valor;
        bool conecta;
    };
    const Caso casos[] = {
        {&cifrado, banco, "", true}, // the client's default, WireCrypt = Enabled, agrees
        {&cifrado, banco, "WireCrypt = Disabled", false},
        {&cifrado, banco, "AuthClient = Legacy_Auth", false},
        {&simples, bancoSimples, "", true},
        {&simples, bancoSimples, Recomendada, false},
    };
    for (const auto& caso : casos) {
        auto falha = AbreServidor(*caso.servidor, caso.banco, caso.valor);
        EXPECT_EQ(falha.empty(), caso.conecta) << caso.valor << ": " << falha;
    }

    // The vault too refuses the wrong configuration: the fallback password results.
    configuracao.configuracaoCliente = ConfiguracaoClienteDe("WireCrypt = Disabled");
    EXPECT_EQ(PegaSenhaBanco(cifrado.Host(), std::to_string(cifrado.Porta()), configuracao),
              "reserva");
}

} // namespace
} // namespace replicorda
