#pragma once
// Real builds of the service for the tests of the executable's swap (TrocaExecutavel): a
// folder laid out as the service's, and what a start of a build says it is.

#include "Processo.h"
#include "platform/Arquivos.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace replicorda::test {

// The first line of `exe --version`, run in `pasta`.
inline std::string VersaoQueRoda(const std::filesystem::path& exe,
                                 const std::filesystem::path& pasta) {
    auto r = ExecutaProcesso({exe.string(), "--version"}, {}, "", pasta);
    EXPECT_EQ(r.codigoSaida, 0) << exe << ": " << r.saida;
    return r.saida.substr(0, r.saida.find_first_of("\r\n"));
}

// `pasta` (created) holding a copy of `executavel` at the executable's name and one of
// `novo` in Temp, where the update leaves a downloaded build; `backup` is the name a swap
// keeps the running build under.
struct PastaDeTroca {
    PastaDeTroca(const std::filesystem::path& pasta, const std::filesystem::path& executavel,
                 const std::filesystem::path& novoBuild)
        : exe(pasta / ("Replicorda" + executavel.extension().string())),
          backup(pasta / ("Replicorda_001" + executavel.extension().string())),
          novo(pasta / "Temp" / ("Replicorda" + executavel.extension().string())) {
        std::filesystem::create_directories(pasta / "Temp");
        std::filesystem::copy_file(executavel, exe);
        std::filesystem::copy_file(novoBuild, novo);
    }
    std::filesystem::path exe, backup, novo;
};

// The swap stopped at each of its steps (failed there, or the process ended just before
// it), and not at all: whether the new build is then at the executable's path.
struct CasoTroca {
    const char* nome;
    std::optional<platform::EtapaTroca> etapa; // none: the swap runs to its end
    bool novoNoLugar;
};
inline constexpr CasoTroca CasosTroca[] = {
    {"backup", platform::EtapaTroca::Backup, false},
    {"substituicao", platform::EtapaTroca::Substituicao, false},
    {"pasta", platform::EtapaTroca::Pasta, true},
    {"nenhuma", std::nullopt, true},
};

} // namespace replicorda::test
