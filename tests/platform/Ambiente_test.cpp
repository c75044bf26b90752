/*
 * Checks that reading an environment variable tells a value, an empty value and no variable apart,
 * and that UTF-8 text comes back unchanged.
 */
#include "platform/Ambiente.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace replicorda::platform {
namespace {

TEST(AmbienteTest, ValorDefinidoVazioOuAusente) {
    ::setenv("REPLICORDA_TESTE_AMBIENTE", "Açaí d'Ávila ő中", 1);
    ::setenv("REPLICORDA_TESTE_VAZIA", "", 1);
    ::unsetenv("REPLICORDA_TESTE_QUE_NAO_HA");
    EXPECT_EQ(LeVariavelAmbiente("REPLICORDA_TESTE_AMBIENTE"), "Açaí d'Ávila ő中");
    // Empty is still a value; nullopt is kept for the variable that is absent.
    EXPECT_EQ(LeVariavelAmbiente("REPLICORDA_TESTE_VAZIA"), "");
    EXPECT_EQ(LeVariavelAmbiente("REPLICORDA_TESTE_QUE_NAO_HA"), std::nullopt);
    ::unsetenv("REPLICORDA_TESTE_AMBIENTE");
    ::unsetenv("REPLICORDA_TESTE_VAZIA");
}

} // namespace
} // namespace replicorda::platform
