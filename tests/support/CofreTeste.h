#pragma once
// The password vault of the test server, as the head office keeps it: the database that the
// alias Senha_Gestaro names, whose table SENHAS holds the server's password scrambled, and
// which the stations' login COFRE may only read.

#include "ServidorFirebird.h"

#include <optional>
#include <string>
#include <vector>

namespace replicorda::test {

// Creates the vault afresh from its fixture, with `linhas` as the rows of SENHAS in this
// order (nothing: NULL).
void GuardaNoCofre(ServidorFirebird& servidor,
                   const std::vector<std::optional<std::string>>& linhas);

// The vault holding `senha` scrambled with `chave`, the service's key unless given.
void GuardaSenhaNoCofre(ServidorFirebird& servidor, const std::string& senha);
void GuardaSenhaNoCofre(ServidorFirebird& servidor, const std::string& senha,
                        const std::string& chave);

} // namespace replicorda::test
