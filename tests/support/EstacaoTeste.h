#pragma once
// This machine as a station of a PDV database made from the fixture: register 3 of branch 1,
// under the name the service will read from the machine (the fixture names only CAIXA01).

#include "ServidorFirebird.h"

#include <filesystem>

namespace replicorda::test {

// Adds this machine's station to PARAMETROSECF of `pdv`, unless it is CAIXA01.
void RegistraEstaMaquina(ServidorFirebird& servidor, const std::filesystem::path& pdv);

} // namespace replicorda::test
