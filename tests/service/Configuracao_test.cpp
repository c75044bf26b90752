/*
 * Checks how the service reads its settings from environment variables. Ambiente puts variables in
 * place for the length of a scope, and LeConfiguracao is called inside it to read them afresh; a
 * configuration already returned keeps its values. ConfiguracaoClienteDe and LeInteiroConfiguracao
 * are also tested directly, the first for turning one value into configuration lines, the second
 * for its range and its message. The default values are only seen if the variables are not already
 * set when the tests start.
 */
#include "service/Configuracao.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

// Settings from the environment: defaults, valid values, and invalid ones stopping the
// start with a message that names the setting.

namespace replicorda {
namespace {

// Sets environment variables for one case and removes them afterwards.
class Ambiente {
public:
    explicit Ambiente(std::vector<std::pair<std::string, std::string>> variaveis)
        : variaveis_(std::move(variaveis)) {
        // The last argument makes setenv replace a value already there. The names are kept in the
        // member because the destructor needs them to unset the variables.
        for (const auto& [nome, valor] : variaveis_)
            ::setenv(nome.c_str(), valor.c_str(), 1);
    }
    ~Ambiente() {
        for (const auto& v : variaveis_)
            ::unsetenv(v.first.c_str());
    }
    // A copy would unset the variables when it went away, while the original was still counting on
    // them.
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> variaveis_;
};

TEST(ConfiguracaoTest, Padroes) {
    auto c = LeConfiguracao();
    EXPECT_EQ(c.senhaPadrao, "##47396051");
    EXPECT_EQ(c.senhaCofre, "quillfern");
    EXPECT_EQ(c.chaveSenha, "Vndr7N");
    EXPECT_EQ(c.usuarioCofre, "SYSDBA");
    EXPECT_EQ(c.esperaBloqueio, 60);
    EXPECT_EQ(c.configuracaoCliente, "");
    EXPECT_EQ(c.diasLogs, 0);
    EXPECT_EQ(c.limiteCrescimentoMiB, 32);
    EXPECT_EQ(c.pausaDespertarSegundos, 300);
    EXPECT_EQ(c.espalharDespertarMs, 0);
    // Empty is unset.
    Ambiente vazio({{"REPLICORDA_ESPERA_BLOQUEIO", ""}, {"REPLICORDA_USUARIO_COFRE", ""}});
    EXPECT_EQ(LeConfiguracao().esperaBloqueio, 60);
    EXPECT_EQ(LeConfiguracao().usuarioCofre, "SYSDBA");
}

TEST(ConfiguracaoTest, ValoresValidos) {
    // The blanks around 0 are deliberate: the number is trimmed before it is read. For several
    // settings 0 is a valid value and must not be taken for unset.
    Ambiente ambiente(
        {{"REPLICORDA_ESPERA_BLOQUEIO", " 0 "},
         {"REPLICORDA_USUARIO_COFRE", "LEITOR_COFRE"},
         {"REPLICORDA_CONFIG_CLIENTE", "WireCrypt = Required; AuthClient = Srp256, Srp"},
         {"REPLICORDA_DIAS_LOGS", "30"},
         {"REPLICORDA_LIMITE_CRESCIMENTO_MIB", "0"},
         {"REPLICORDA_PAUSA_DESPERTAR", "0"},
         {"REPLICORDA_DESPERTAR_ESPALHAR_MS", "2000"}});
    auto c = LeConfiguracao();
    EXPECT_EQ(c.pausaDespertarSegundos, 0);
    EXPECT_EQ(c.espalharDespertarMs, 2000);
    EXPECT_EQ(c.diasLogs, 30);
    EXPECT_EQ(c.limiteCrescimentoMiB, 0);
    EXPECT_EQ(c.esperaBloqueio, 0);
    // Thresholds left unset stay unset: --status then takes the service's from its record.
    EXPECT_FALSE(c.alertaSemServidorMinutos);
    {
        Ambiente limite(
            {{std::string("REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS"), std::string("30")}});
        // The variable exists only in this inner scope, so the settings are read again; c was
        // filled before and still has no threshold.
        EXPECT_EQ(LeConfiguracao().alertaSemServidorMinutos, 30);
    }
    EXPECT_EQ(c.usuarioCofre, "LEITOR_COFRE");
    // The semicolon separates entries and each becomes a line with its own line end. The comma
    // stays, as it is part of the value.
    EXPECT_EQ(c.configuracaoCliente, "WireCrypt = Required\nAuthClient = Srp256, Srp\n");
}

TEST(ConfiguracaoTest, ConfiguracaoDoCliente) {
    struct Caso {
        std::string valor, linhas;
    };
    // Blank entries vanish, and both semicolons and line ends separate. In the last case the
    // carriage return is trimmed and the empty entry before the semicolon is dropped, leaving two
    // lines; spacing around the equals sign is kept as given.
    const Caso casos[] = {
        {"", ""},
        {" ; ;\n", ""},
        {"WireCrypt=Required", "WireCrypt=Required\n"},
        {"WireCrypt = Required\nAuthClient = Srp256, Srp\n",
         "WireCrypt = Required\nAuthClient = Srp256, Srp\n"},
        {"WireCrypt = Required\r\n;ConnectTimeout = 30",
         "WireCrypt = Required\nConnectTimeout = 30\n"},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(ConfiguracaoClienteDe(caso.valor), caso.linhas) << caso.valor;
    // Refused are an entry without an equals sign, even after a good one, an entry with no name
    // before it, and one that is too long: 17 characters plus 200 digits make 217.
    const std::string invalidos[] = {"WireCrypt", "WireCrypt = Required; Srp", "= x",
                                     "ConnectTimeout = " + std::string(200, '1')};
    for (const auto& invalido : invalidos)
        EXPECT_THROW(ConfiguracaoClienteDe(invalido), std::invalid_argument) << invalido;
}

TEST(ConfiguracaoTest, ValorInvalidoNomeiaOAjuste) {
    struct Caso {
        const char* nome;
        std::string valor;
    };
    // Several values sit one step outside a range, such as 32768, 36501 and 86401. Others have a
    // unit after the digits, which must not be read as the number alone, and the twenty nines
    // exceed 64 bits. The key is refused with five characters and with seven.
    const Caso casos[] = {
        {"REPLICORDA_ESPERA_BLOQUEIO", "abc"},
        {"REPLICORDA_ESPERA_BLOQUEIO", "-1"},
        {"REPLICORDA_ESPERA_BLOQUEIO", "32768"},
        {"REPLICORDA_ESPERA_BLOQUEIO", "10s"},
        {"REPLICORDA_ESPERA_BLOQUEIO", "99999999999999999999"},
        {"REPLICORDA_CHAVE_SENHA", "abcde"},
        {"REPLICORDA_CHAVE_SENHA", "abcdefg"},
        {"REPLICORDA_CONFIG_CLIENTE", "WireCrypt Required"},
        {"REPLICORDA_DIAS_LOGS", "-1"},
        {"REPLICORDA_DIAS_LOGS", "7d"},
        {"REPLICORDA_DIAS_LOGS", "36501"},
        {"REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS", "0"},
        {"REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS", "15min"},
        {"REPLICORDA_LIMITE_CRESCIMENTO_MIB", "-1"},
        {"REPLICORDA_LIMITE_CRESCIMENTO_MIB", "65537"},
        {"REPLICORDA_LIMITE_CRESCIMENTO_MIB", "32M"},
        {"REPLICORDA_PAUSA_DESPERTAR", "-1"},
        {"REPLICORDA_PAUSA_DESPERTAR", "86401"},
        {"REPLICORDA_DESPERTAR_ESPALHAR_MS", "600001"},
        {"REPLICORDA_DESPERTAR_ESPALHAR_MS", "1s"},
    };
    for (const auto& caso : casos) {
        // Built anew in each round, so just one setting is wrong at a time and the message can
        // only be about that one.
        Ambiente ambiente({{std::string(caso.nome), caso.valor}});
        try {
            LeConfiguracao();
            ADD_FAILURE() << caso.nome << "=" << caso.valor << " was accepted";
        } catch (const std::runtime_error& e) {
            // Searching backwards from position 0 can match only at the start, so the message must
            // begin with the setting's name.
            EXPECT_EQ(std::string(e.what()).rfind(caso.nome, 0), 0u) << e.what();
        }
    }
}

TEST(ConfiguracaoTest, InteiroComFaixa) {
    Ambiente ambiente({{std::string("REPLICORDA_TESTE_INTEIRO"), std::string("64")}});
    EXPECT_EQ(LeInteiroConfiguracao("REPLICORDA_TESTE_INTEIRO", 1, 1, 1024), 64);
    // An absent variable gives the default passed as second argument, here 7.
    EXPECT_EQ(LeInteiroConfiguracao("REPLICORDA_TESTE_AUSENTE", 7, 1, 1024), 7);
    try {
        // The same 64 that passed from 1 to 1024 is now below the minimum of 100. The default 1 is
        // not used in its place: a value that is present but out of range throws.
        LeInteiroConfiguracao("REPLICORDA_TESTE_INTEIRO", 1, 100, 1024);
        ADD_FAILURE() << "64 was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "REPLICORDA_TESTE_INTEIRO must be a whole number from 100 to "
                               "1024, not \"64\"");
    }
}

} // namespace
} // namespace replicorda
