#pragma once
// Shared by the fault tests: a station folder with a copy of an executable and the activity
// log on, and files made immutable (root ignores permissions, not the immutable attribute).

#include "Imutavel.h"
#include "ServicoTeste.h"

#include <filesystem>
#include <string>

namespace replicorda::test {

class FalhasTeste : public ServicoTeste {
protected:
    FalhasTeste() {
        std::filesystem::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=1\r\n");
        servico->DefineLogAtividades(false); // as when the service object is created
    }

    // The failure that ends the run ("" when it ended normally).
    std::string FalhaDe(void (TTavReplicorda::*execucao)()) {
        try {
            (servico.get()->*execucao)();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace replicorda::test
