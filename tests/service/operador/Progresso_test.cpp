// Progress at a terminal: the line and the speed.

#include "Falsos.h"
#include "service/operador/Progresso.h"

#include <gtest/gtest.h>
#include <sstream>

namespace replicorda {
namespace {

// Checks the progress line for given figures, then a short run on a fake clock: 30 entries in 2
// seconds make 15.0 a second, so the other 90 need 6.
TEST(ProgressoTest, LinhaEVelocidade) {
    EXPECT_EQ(Progresso::Linha(30, 120, 2.0), "30/120 entries, 15.0 entries/s, 0:06 left");
    EXPECT_EQ(Progresso::Linha(0, 10, 0.0), "0/10 entries, 0.0 entries/s, --:-- left");
    test::RelogioFalso relogio;
    std::ostringstream saida;
    {
        Progresso p(saida, relogio);
        p.Mostra(1, 3);
        relogio.agora.segundo += 1;
        // One character shorter than the line before, so a space covers its leftover.
        p.Mostra(2, 3);
        relogio.agora.segundo += 1;
        p.Mostra(3, 3);
    }
    EXPECT_EQ(saida.str(), "\r1/3 entries, 0.0 entries/s, --:-- left"
                           "\r2/3 entries, 2.0 entries/s, 0:01 left "
                           "\r3/3 entries, 1.5 entries/s, 0:00 left\n");
}

} // namespace
} // namespace replicorda
