// The swap of the executable for a new build, failed at each of its steps through the
// platform layer's hook: the executable's path then holds the old build or the new one,
// whole, and that is the build the next start runs. Real builds of the service, run with
// --version.

#include "Falsos.h"
#include "Processo.h"
#include "TrocaTeste.h"
#include "platform/Arquivos.h"

#include <gtest/gtest.h>
#include <optional>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using platform::EtapaTroca;

using test::PastaDeTroca;
using test::VersaoQueRoda;

TEST(TrocaExecutavelTest, FalhaEmCadaEtapa) {
    test::PastaTemporaria raiz;
    const std::string antiga = VersaoQueRoda(REPLICORDA_EXECUTAVEL, raiz.Caminho());
    const std::string nova = VersaoQueRoda(REPLICORDA_NOVO, raiz.Caminho());
    ASSERT_NE(nova, antiga);
    // The case's step fails.
    for (const auto& c : test::CasosTroca) {
        const fs::path pasta = raiz / c.nome;
        const auto [exe, backup, novo] =
            PastaDeTroca(pasta, REPLICORDA_EXECUTAVEL, REPLICORDA_NOVO);
        auto falha = [&](EtapaTroca etapa) {
            if (c.etapa == etapa)
                throw platform::ErroEntradaSaida("injected failure");
        };
        if (c.novoNoLugar) {
            std::optional<std::string> aviso;
            EXPECT_NO_THROW(aviso = platform::TrocaExecutavel(exe, novo, backup, falha)) << c.nome;
            EXPECT_EQ(aviso.has_value(), c.etapa == EtapaTroca::Pasta) << c.nome;
            EXPECT_EQ(VersaoQueRoda(exe, pasta), nova) << c.nome;
            EXPECT_EQ(VersaoQueRoda(backup, pasta), antiga) << c.nome;
            EXPECT_FALSE(fs::exists(novo)) << c.nome;
        } else {
            EXPECT_THROW(platform::TrocaExecutavel(exe, novo, backup, falha),
                         platform::ErroEntradaSaida)
                << c.nome;
            EXPECT_EQ(VersaoQueRoda(exe, pasta), antiga) << c.nome;
            EXPECT_FALSE(fs::exists(backup)) << c.nome;
            EXPECT_TRUE(fs::exists(novo)) << c.nome;
        }
    }
}

// The backup is never overwritten: a file of its name makes the swap fail before anything
// changes.
TEST(TrocaExecutavelTest, BackupExistenteNaoESobrescrito) {
    test::PastaTemporaria pasta;
    const auto [exe, backup, novo] =
        PastaDeTroca(pasta.Caminho(), REPLICORDA_EXECUTAVEL, REPLICORDA_NOVO);
    test::GravaBytes(backup, "outro");
    EXPECT_THROW(platform::TrocaExecutavel(exe, novo, backup), platform::ErroEntradaSaida);
    EXPECT_EQ(VersaoQueRoda(exe, pasta.Caminho()),
              VersaoQueRoda(REPLICORDA_EXECUTAVEL, pasta.Caminho()));
    EXPECT_EQ(test::LeBytes(backup), "outro");
    EXPECT_TRUE(fs::exists(novo));
}

} // namespace
} // namespace replicorda
