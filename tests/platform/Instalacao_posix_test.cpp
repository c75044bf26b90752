/*
 * Runs the install and uninstall switches and checks exit codes, messages and the unit file they
 * leave. The fixture points REPLICORDA_PASTA_UNIDADES at a temporary folder, so units are written
 * there and systemctl is not run. Each test calls Roda, often several times, and a later call
 * depends on whether an earlier one left the service installed.
 */
#include "Falsos.h"
#include "platform/Comutadores.h"
#include "platform/HospedeServico.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

// Installing and removing the systemd unit.

namespace replicorda::plataforma {
namespace {

namespace fs = std::filesystem;

class InstalacaoTest : public ::testing::Test {
protected:
    InstalacaoTest() {
        ::setenv("REPLICORDA_PASTA_UNIDADES", pasta.Caminho().c_str(), 1);
        // Created after the variable is set, and the variable is removed only in the destructor,
        // so the temporary folder applies whenever the installer looks it up.
        instalador = CriaInstaladorServico();
        // In order: the unit's name, its description, the program to run and the service it
        // depends on.
        atributos = {"tavreplicorda", "Replicordação de Dados Vendaro",
                     "/opt/Replicorda PDV/replicorda", "firebird3.0.service"};
    }
    ~InstalacaoTest() override { ::unsetenv("REPLICORDA_PASTA_UNIDADES"); }

    int Roda(std::vector<std::string> argumentos) {
        // Both streams are emptied first, so each check sees the output of the latest call alone.
        saida.str("");
        erro.str("");
        return ExecutaComutadores(AnalisaComutadores(argumentos), *instalador, atributos, saida,
                                  erro);
    }

    teste::PastaTemporaria pasta;
    std::unique_ptr<InstaladorServico> instalador;
    AtributosServico atributos;
    std::ostringstream saida, erro;
};

TEST_F(InstalacaoTest, InstalaEDesinstala) {
    EXPECT_EQ(Roda({"/install"}), 0);
    EXPECT_EQ(saida.str(), "Service installed successfully\n");
    // Another unit folder: systemctl is not run, and the person installing is told.
    EXPECT_NE(erro.str().find("systemctl was not run"), std::string::npos) << erro.str();
    std::string unidade = teste::LeBytes(pasta / "tavreplicorda.service");
    // The dependency appears twice because in systemd Requires does not set an order; After does.
    // The program's path contains a space, hence the quotes around it.
    for (const char* linha :
         {"Description=Replicordação de Dados Vendaro\n", "Requires=firebird3.0.service\n",
          "After=firebird3.0.service\n", "Type=notify\n",
          "ExecStart=\"/opt/Replicorda PDV/replicorda\"\n", "WantedBy=multi-user.target\n"})
        EXPECT_NE(unidade.find(linha), std::string::npos) << linha;

    // Switches are accepted with a dash and in capitals. Installing twice is an error, reported on
    // the error stream alone.
    EXPECT_EQ(Roda({"-INSTALL"}), 1);
    EXPECT_EQ(saida.str(), "");
    EXPECT_EQ(erro.str(), "Service \"Replicordação de Dados Vendaro\" failed to install with "
                          "error: \"The specified service already exists.\"\n");

    EXPECT_EQ(Roda({"-UNINSTALL"}), 0);
    EXPECT_EQ(saida.str(), "Service uninstalled successfully\n");
    EXPECT_FALSE(fs::exists(pasta / "tavreplicorda.service"));

    // The silent switch drops the success message but not the errors, which are still written
    // here.
    EXPECT_EQ(Roda({"/uninstall", "/silent"}), 1);
    EXPECT_EQ(erro.str(), "Service \"Replicordação de Dados Vendaro\" failed to uninstall with "
                          "error: \"The specified service does not exist as an installed "
                          "service.\"\n");
}

TEST_F(InstalacaoTest, SilenciosoEPrecedencia) {
    EXPECT_EQ(Roda({"/install", "/silent"}), 0);
    EXPECT_EQ(saida.str(), "");
    // Both switches: INSTALL wins, and fails since the service exists.
    EXPECT_EQ(Roda({"/uninstall", "/install", "/silent"}), 1);
    EXPECT_NE(erro.str().find("failed to install"), std::string::npos);
    EXPECT_TRUE(fs::exists(pasta / "tavreplicorda.service"));
}

TEST_F(InstalacaoTest, CaminhoComEspeciais) {
    // In ExecStart systemd expands % specifiers and $ variables, so both signs are doubled to stay
    // literal, and the quote gets a backslash since the path is written in quotes.
    atributos.executavel = "/opt/100%/$HOME/re\"p";
    EXPECT_EQ(Roda({"/install"}), 0);
    EXPECT_NE(teste::LeBytes(pasta / "tavreplicorda.service")
                  .find("ExecStart=\"/opt/100%%/$$HOME/re\\\"p\"\n"),
              std::string::npos);
}

} // namespace
} // namespace replicorda::plataforma
