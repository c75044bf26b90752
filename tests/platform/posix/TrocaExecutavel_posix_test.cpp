// The swap of the executable interrupted for good at each of its steps, as a crash or a
// power cut would: a child process runs it and ends at once before the step. Whatever the
// moment, the executable's path holds a whole build, and that build runs.

#include "Falsos.h"
#include "Processo.h"
#include "TrocaTeste.h"
#include "platform/Arquivos.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using platform::EtapaTroca;

using test::PastaDeTroca;
using test::VersaoQueRoda;

TEST(TrocaExecutavelTest, InterrompidaEmCadaEtapa) {
    test::PastaTemporaria raiz;
    const std::string antiga = VersaoQueRoda(REPLICORDA_EXECUTAVEL, raiz.Caminho());
    const std::string nova = VersaoQueRoda(REPLICORDA_NOVO, raiz.Caminho());
    // The process ends just before the case's step.
    for (const auto& c : test::CasosTroca) {
        const fs::path pasta = raiz / c.nome;
        const auto [exe, backup, novo] =
            PastaDeTroca(pasta, REPLICORDA_EXECUTAVEL, REPLICORDA_NOVO);
        const pid_t filho = ::fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            try {
                platform::TrocaExecutavel(exe, novo, backup, [&](EtapaTroca etapa) {
                    if (c.etapa == etapa)
                        ::_exit(0);
                });
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(filho, &status, 0), filho);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.nome;
        EXPECT_EQ(VersaoQueRoda(exe, pasta), c.novoNoLugar ? nova : antiga) << c.nome;
        // The old build is never lost: in place, or under the backup's name.
        if (c.novoNoLugar) {
            EXPECT_EQ(VersaoQueRoda(backup, pasta), antiga) << c.nome;
        }
    }
}

} // namespace
} // namespace replicorda
