#include "Falsos.h"
#include "Processo.h"

#include <gtest/gtest.h>
#include <regex>

// The planned restart of the process itself: in the foreground the program runs again in
// its place (same process, same arguments); under the service manager it ends with the
// code that the unit restarts.

namespace replicorda::platform {
namespace {

TEST(ReinicioPosixTest, ConsoleSubstituiSeServicoSai) {
    test::PastaTemporaria pasta;
    struct {
        const char* modo;
        int codigo;
        int execucoes;
    } casos[] = {{"console", 0, 2}, {"servico", 75, 1}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.modo);
        auto r =
            test::ExecutaProcesso({REINICIA_AMOSTRA, c.modo, "a b", "c"}, {}, "", pasta.Caminho());
        EXPECT_EQ(r.codigoSaida, c.codigo) << r.saida;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.saida, m, std::regex("^run 0 pid ([0-9]+): "))) << r.saida;
        const std::string pid = m[1];
        std::string esperado =
            "run 0 pid " + pid + ": " + c.modo + " a b c\nresident memory known\n";
        if (c.execucoes == 2)
            esperado += "run 1 pid " + pid + ": " + c.modo + " a b c\n";
        EXPECT_EQ(r.saida, esperado);
    }
}

} // namespace
} // namespace replicorda::platform
