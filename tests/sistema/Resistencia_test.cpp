#include "FalhasTeste.h"
#include "platform/ControladorServico.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

// How many cycles the soak runs: REPLICORDA_CICLOS_RESISTENCIA, 30 by default so that the
// suite (and its AddressSanitizer build) stays quick; 500 by hand.
int Ciclos() {
    const char* valor = std::getenv("REPLICORDA_CICLOS_RESISTENCIA");
    int ciclos = valor ? std::atoi(valor) : 30;
    return ciclos >= 10 ? ciclos : 10;
}

long PaginasResidentes() {
    long total = 0, residentes = 0;
    std::ifstream("/proc/self/statm") >> total >> residentes;
    return residentes;
}

long Descritores() {
    long n = 0;
    for ([[maybe_unused]] const auto& d : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::string Codigo(int i) {
    std::string n = std::to_string(i);
    return "7" + std::string(12 - n.size(), '0') + n;
}

class ResistenciaTest : public test::FalhasTeste {
protected:
    ResistenciaTest() {
        // The entry that always fails: the error path runs in every cycle as well.
        Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    }

    // A realistic mix for cycle n: new bar codes, changed ones, deletions of those of the
    // cycle before, a product, a client, a colour.
    void Reabastece(int n) {
        std::string servidor = "EXECUTE BLOCK AS BEGIN\n";
        std::vector<test::Entrada> entradas;
        for (int i = 0; i < 10; ++i) {
            const auto codigo = Codigo(n * 10 + i);
            servidor +=
                "INSERT INTO BARRAS VALUES ('" + codigo + "', " + std::to_string(n) + ");\n";
            entradas.push_back({"BARRAS", "I", "WHERE BRR_BARRA = '" + codigo + "'"});
        }
        if (n > 0)
            for (int i = 0; i < 5; ++i) {
                const auto codigo = Codigo((n - 1) * 10 + i);
                servidor += "DELETE FROM BARRAS WHERE BRR_BARRA = '" + codigo + "';\n";
                entradas.push_back({"BARRAS", "D", "WHERE BRR_BARRA = '" + codigo + "'"});
            }
        servidor += "UPDATE PRODUTOS SET PRD_DESCRICAO = 'Tênis Corrida Açaí " + std::to_string(n) +
                    "' WHERE PRD_CODIGO = 512;\n";
        entradas.push_back({"PRODUTOS", "M", "WHERE PRD_CODIGO = 512"});
        entradas.push_back({"CLI_FOR", "M", "WHERE CLI_CODIGO = 1"});
        entradas.push_back({"COR", "M", "WHERE COR_CODIGO = 1"});
        ExecutaNoServidor(servidor + "END");
        Enfileira(entradas);
    }

    class Relatorio : public platform::RelatorioEstado {
        void Informa(platform::EstadoServico) override {}
    } relatorio;
};

// Many cycles of the main loop in one process, the queue refilled during every pause: each
// cycle empties it but for the entry that always fails, and neither file descriptors nor
// resident memory grow once the first cycles have warmed up. Leaks show under the
// AddressSanitizer build, whose leak check runs when the program ends.
TEST_F(ResistenciaTest, CiclosSeguidosSemVazarNemCrescer) {
    const int ciclos = Ciclos();
    const int aquecimento = std::max(5, ciclos / 10);
    platform::ControladorServico controlador(relatorio);
    servico->DefineControlador(controlador);
    int feitos = 0, naoEsvaziados = 0;
    long memoria = 0, descritores = 0;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms == 0)
            return; // the start delay
        ++feitos;
        if (Fila("EXP_TABELA", ",") != "NAO_CATALOGADA")
            ++naoEsvaziados;
        if (feitos == aquecimento) {
            memoria = PaginasResidentes();
            descritores = Descritores();
        }
        if (feitos == ciclos)
            controlador.Posta(platform::Controle::Parar);
        else
            Reabastece(feitos);
        // The logs would grow without end; the service opens them afresh every time.
        fs::remove_all(pasta / "log");
    };
    Reabastece(0);
    servico->LacoPrincipal();

    EXPECT_EQ(feitos, ciclos);
    EXPECT_EQ(naoEsvaziados, 0);
    // Every cycle adds ten bar codes and deletes five of the cycle before.
    EXPECT_EQ(ConsultaPdv("SELECT COUNT(*) FROM BARRAS WHERE BRR_BARRA STARTING WITH '7000'"),
              std::to_string(ciclos * 10 - (ciclos - 1) * 5));
    EXPECT_EQ(ConsultaPdv("SELECT PRD_DESCRICAO FROM PRODUTOS WHERE PRD_CODIGO = 512"),
              "Tênis Corrida Açaí " + std::to_string(ciclos - 1));
    EXPECT_EQ(Descritores(), descritores);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory back on purpose; elsewhere a leak of a few
    // kilobytes a cycle shows.
    const long crescimento = PaginasResidentes() - memoria;
    EXPECT_LT(crescimento, 128) << "pages grown over " << ciclos - aquecimento << " cycles";
    std::cout << "resident pages grown after warm-up: " << crescimento << " over "
              << ciclos - aquecimento << " cycles\n";
#endif
}

} // namespace
} // namespace replicorda
