/*
 * Checks the system machine object against the process itself: its executable path, that path's
 * folder and the host name.
 */
#include "platform/Maquina.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace replicorda::platform {
namespace {

TEST(MaquinaTest, CaminhoDoExecutavelVemDoProcesso) {
    auto maquina = CriaMaquinaSistema();
    auto antes = std::filesystem::current_path();
    // From the root, a path built from the working directory would no longer lead to the test
    // binary.
    std::filesystem::current_path("/");
    auto caminho = maquina->CaminhoExecutavel();
    std::filesystem::current_path(antes);
    EXPECT_TRUE(caminho.is_absolute());
    EXPECT_EQ(caminho.filename(), "platform_test");
    EXPECT_TRUE(std::filesystem::exists(caminho));
    EXPECT_EQ(maquina->PastaExecutavel(), caminho.parent_path());
}

TEST(MaquinaTest, NomeDoComputador) {
    char esperado[256] = {};
    ASSERT_EQ(gethostname(esperado, sizeof esperado - 1), 0);
    EXPECT_EQ(CriaMaquinaSistema()->NomeComputador(), std::string(esperado));
}

} // namespace
} // namespace replicorda::platform
