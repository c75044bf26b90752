/*
 * Fills the password vault for tests: a password is scrambled with a key, then stored through the
 * alias as the only row of SENHAS.
 */
#include "CofreTeste.h"

#include "ConexaoTeste.h"
#include "db/TextoSql.h"
#include "service/Configuracao.h"
#include "service/SenhaBanco.h"

namespace replicorda::test {

void GuardaNoCofre(ServidorFirebird& servidor,
                   const std::vector<std::optional<std::string>>& linhas) {
    servidor.CriaBanco(servidor.CaminhoAliasSenha(), Fixture("senhas.sql"), "SYSDBA");
    // Through the alias, as the stations reach it.
    const std::filesystem::path cofre = "Senha_Gestaro";
    ExecutaEm(servidor, cofre, "GRANT SELECT ON SENHAS TO USER COFRE", "SYSDBA");
    // Cleared first, so the table ends up holding just linhas, even when that is empty.
    ExecutaEm(servidor, cofre, "DELETE FROM SENHAS", "SYSDBA");
    // An empty optional becomes SQL NULL.
    for (const auto& linha : linhas)
        ExecutaEm(servidor, cofre,
                  "INSERT INTO SENHAS (SENHA) VALUES (" +
                      (linha ? db::LiteralSql(*linha) : std::string("NULL")) + ")",
                  "SYSDBA");
}

void GuardaSenhaNoCofre(ServidorFirebird& servidor, const std::string& senha) {
    // A default Configuracao supplies the key; tests that change chaveSenha must use the other
    // overload.
    GuardaSenhaNoCofre(servidor, senha, Configuracao{}.chaveSenha);
}

void GuardaSenhaNoCofre(ServidorFirebird& servidor, const std::string& senha,
                        const std::string& chave) {
    GuardaNoCofre(servidor, {CodificaSenha(senha, chave)});
}

} // namespace replicorda::test
