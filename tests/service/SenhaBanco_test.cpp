#include "CofreTeste.h"
#include "ServicoTeste.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Transacao.h"
#include "platform/Codificacao.h"
#include "service/SenhaBanco.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

TEST(DecodificaSenhaTest, Casos) {
    // Key sum 'V'+'n'+'d'+'r'+'7'+'N' = 543, 31 modulo 256: 'A' (0x41) gives 31-65-1 = 0xDD.
    EXPECT_EQ(DecodificaSenha("A", "Vndr7N"), "Ý");
    // Only the low 8 bits of each stored character count: U+0141 is 0x41 too.
    EXPECT_EQ(DecodificaSenha("Ł", "Vndr7N"), DecodificaSenha("A", "Vndr7N"));
    // Keys whose sums are equal modulo 256 unscramble alike.
    EXPECT_EQ(DecodificaSenha("xyz123", "Vndr7N"), DecodificaSenha("xyz123", "Vndr8M"));
    EXPECT_NE(DecodificaSenha("xyz123", "Vndr7N"), DecodificaSenha("xyz123", "Vndr7O"));
    // The byte 0x80 of a WIN1252 column arrives as U+20AC and counts as 0xAC.
    EXPECT_EQ(DecodificaSenha("€", "Vndr7N"), DecodificaSenha("¬", "Vndr7N"));
    // n stored characters give n bytes, each one character of Windows-1252.
    auto senha = DecodificaSenha("abcdefgh", "chave1");
    EXPECT_EQ(platform::ParaAnsi(senha).size(), 8u);
    EXPECT_EQ(DecodificaSenha("", "Vndr7N"), "");
}

TEST(CodificaSenhaTest, InversaExata) {
    for (std::string senha : {"##47396051", "S3gr3d0!", "ação-Ünï", "a b'c\"d", "~`|{}"})
        for (std::string chave : {"Vndr7N", "abcdef", "ZZZZZZ"}) {
            std::string guardada;
            try {
                guardada = CodificaSenha(senha, chave);
            } catch (const std::invalid_argument&) {
                continue; // a key that cannot hold this password: said, never wrong
            }
            EXPECT_EQ(platform::ParaAnsi(guardada).size(), platform::ParaAnsi(senha).size());
            EXPECT_EQ(DecodificaSenha(guardada, chave), senha) << chave;
        }
    // With the default key every printable ASCII and Latin-1 password can be stored.
    std::string todos;
    for (int c = 0x20; c < 0x7F; ++c)
        todos += static_cast<char>(c);
    todos += "áéíóúãõçÁÉÍÓÚÃÕÇ";
    EXPECT_EQ(DecodificaSenha(CodificaSenha(todos, "Vndr7N"), "Vndr7N"), todos);
}

TEST(CodificaSenhaTest, ForaDoWindows1252NaoSeGuarda) {
    EXPECT_THROW(CodificaSenha("ŁŁ", "Vndr7N"), std::invalid_argument);
    EXPECT_THROW(CodificaSenha("a\xFF", "Vndr7N"), std::invalid_argument);
}

TEST(CodificaSenhaTest, CaractereQueAChaveNaoGuardaNaoEhMostrado) {
    try {
        CodificaSenha("ab€", "Vndr7N");
        FAIL() << "no failure";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Character 3 of the password cannot be stored with this key");
    }
}

// The vault read through the alias Senha_Gestaro on the private server.
class PegaSenhaBancoTest : public test::ServicoTeste {
protected:
    std::string Pega(Configuracao c) {
        c.senhaPadrao = "reserva";
        return PegaSenhaBanco("127.0.0.1", std::to_string(servidor.Porta()), c);
    }
};

TEST_F(PegaSenhaBancoTest, SenhaGuardadaDesembaralhada) {
    EXPECT_EQ(Pega(configuracao), servidor.Senha("ZAVRE"));
    test::GuardaNoCofre(servidor,
                        {CodificaSenha("ação'1", configuracao.chaveSenha), std::string("outra")});
    EXPECT_EQ(Pega(configuracao), "ação'1"); // only the first row counts
}

TEST_F(PegaSenhaBancoTest, SemSenhaUsaAReserva) {
    test::GuardaNoCofre(servidor, {});
    EXPECT_EQ(Pega(configuracao), "reserva");
    test::GuardaNoCofre(servidor, {std::nullopt, std::string("ignorada")});
    EXPECT_EQ(Pega(configuracao), "reserva");
    test::GuardaNoCofre(servidor, {std::string("")});
    EXPECT_EQ(Pega(configuracao), "reserva");

    test::GuardaNoCofre(servidor, {CodificaSenha("x", configuracao.chaveSenha)});
    auto errada = configuracao;
    errada.senhaCofre = "nao-e-esta";
    EXPECT_EQ(Pega(errada), "reserva");                                      // login refused
    EXPECT_EQ(PegaSenhaBanco("127.0.0.1", "1", errada), errada.senhaPadrao); // unreachable
    EXPECT_EQ(PegaSenhaBanco("", "3050", configuracao), configuracao.senhaPadrao);
    EXPECT_FALSE(fs::exists(pasta / "log")); // nothing is ever logged
}

// The stations' vault login reads SENHAS and can do nothing else; SYSDBA, the default
// user, still works where a chain keeps it.
TEST_F(PegaSenhaBancoTest, LoginDoCofreSoLeSenhas) {
    EXPECT_EQ(configuracao.usuarioCofre, "COFRE");
    EXPECT_EQ(Pega(configuracao), servidor.Senha("ZAVRE"));
    auto sysdba = configuracao;
    sysdba.usuarioCofre = Configuracao().usuarioCofre;
    sysdba.senhaCofre = servidor.Senha("SYSDBA");
    EXPECT_EQ(sysdba.usuarioCofre, "SYSDBA");
    EXPECT_EQ(Pega(sysdba), servidor.Senha("ZAVRE"));

    auto comoCofre = [&](const std::string& banco, const std::string& sql) -> std::string {
        db::Conexao conexao;
        db::Transacao transacao(conexao, {.isolamento = db::Isolamento::LeituraConfirmada});
        conexao.DefineTransacaoPadrao(transacao);
        conexao.DefineTexto(servidor.Endereco(banco));
        conexao.DefineOpcoes({.usuario = "COFRE", .senha = servidor.Senha("COFRE")});
        try {
            conexao.Abre();
            transacao.Inicia();
            db::Comando comando(conexao);
            comando.Adiciona(sql);
            comando.Executa();
            transacao.Commit();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    struct Proibido {
        std::string banco, sql, recusa;
    };
    const Proibido proibidos[] = {
        {"Senha_Gestaro", "UPDATE SENHAS SET SENHA = 'x'", "no permission for UPDATE"},
        {"Senha_Gestaro", "INSERT INTO SENHAS (SENHA) VALUES ('x')", "no permission for INSERT"},
        {"Senha_Gestaro", "DELETE FROM SENHAS", "no permission for DELETE"},
        {"Senha_Gestaro", "GRANT SELECT ON SENHAS TO USER ZAVRE", "no grant option"},
        {bancoServidor.string(), "DELETE FROM EXPORTAPAF", "no permission for DELETE"},
        {bancoPdv.string(), "DELETE FROM BARRAS", "no permission for DELETE"},
    };
    for (const auto& p : proibidos) {
        auto falha = comoCofre(p.banco, p.sql);
        EXPECT_NE(falha.find(p.recusa), std::string::npos) << p.sql << ": " << falha;
    }
    EXPECT_EQ(comoCofre("Senha_Gestaro", "SELECT SENHA FROM SENHAS"), "");
}

} // namespace
} // namespace replicorda
