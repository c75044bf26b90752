#pragma once
// Shared by the tests that run the Windows build itself: a station folder holding a copy of
// Replicorda.exe with the Firebird client bridge beside it, as on a station, and this
// machine registered as register 3 of branch 1 in the PDV database.

#include "EstacaoTeste.h"
#include "ServicoTeste.h"

#include <filesystem>

namespace replicorda::test {

class EstacaoReal : public ServicoTeste {
protected:
    EstacaoReal() {
        std::filesystem::copy_file(REPLICORDA_EXECUTAVEL, exe);
        std::filesystem::copy_file(FBCLIENT_PONTE, pasta / "fbclient.dll");
        RegistraEstaMaquina(servidor, bancoPdv);
    }

    std::filesystem::path exe = pasta / "Replicorda.exe";
};

} // namespace replicorda::test
