#pragma once
// A station of a PDV database made from the fixture (which names only CAIXA01): a row of
// PARAMETROSECF giving the station's register of branch 1; and this machine as register 3,
// under the name the service will read from the machine.

#include "ServidorFirebird.h"

#include <filesystem>
#include <string>

namespace replicorda::test {

// Adds station `nome` as register `caixa` of branch 1 to PARAMETROSECF of `pdv`.
void RegistraEstacao(ServidorFirebird& servidor, const std::filesystem::path& pdv,
                     const std::string& nome, int caixa);

// Adds this machine's station to PARAMETROSECF of `pdv`, unless it is CAIXA01.
void RegistraEstaMaquina(ServidorFirebird& servidor, const std::filesystem::path& pdv);

} // namespace replicorda::test
