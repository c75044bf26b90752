/*
 * Drives the installer the way the command line does: switches are parsed, carried out on a
 * temporary unit folder, and judged by the exit code, the two output streams and the unit file
 * left behind. An environment variable set by the fixture directs the installer to that folder.
 * The unit's text is also checked section by section, and systemd-analyze, where it is installed,
 * parses and rates it.
 */
#include "Falsos.h"
#include "Processo.h"
#include "platform/Arquivos.h"
#include "platform/Comutadores.h"
#include "platform/HospedeServico.h"
#include "platform/posix/UnidadeSystemd.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

// Installing and removing the systemd unit.

namespace replicorda::platform {
namespace {

namespace fs = std::filesystem;

class InstalacaoTest : public ::testing::Test {
protected:
    // The variable is set before the installer is created, so it holds whether it is read then or
    // at install time.
    InstalacaoTest() {
        ::setenv("REPLICORDA_PASTA_UNIDADES", pasta.Caminho().c_str(), 1);
        instalador = CriaInstaladorServico();
        // In order: the unit's name, its description, the program and the unit it depends on. The
        // space in the program's path means the unit has to quote it.
        atributos = {"tavreplicorda", "Replicordação de Dados Vendaro",
                     "/opt/Replicorda PDV/replicorda", "firebird3.0.service"};
    }
    // Tests that run later in this process must not inherit a variable naming this fixture's
    // folder.
    ~InstalacaoTest() override { ::unsetenv("REPLICORDA_PASTA_UNIDADES"); }

    // Empties both streams first, so saida and erro hold only what the latest call wrote. The
    // result is the exit code: 0 for success, 1 for a failed install or removal.
    int Roda(std::vector<std::string> argumentos) {
        saida.str("");
        erro.str("");
        return ExecutaComutadores(AnalisaComutadores(argumentos), *instalador, atributos, saida,
                                  erro);
    }

    test::PastaTemporaria pasta;
    std::unique_ptr<InstaladorServico> instalador;
    AtributosServico atributos;
    std::ostringstream saida, erro;
};

TEST_F(InstalacaoTest, InstalaEDesinstala) {
    EXPECT_EQ(Roda({"/install"}), 0);
    EXPECT_EQ(saida.str(), "Service installed successfully\n");
    // Another unit folder: systemctl is not run, and the person installing is told.
    EXPECT_NE(erro.str().find("systemctl was not run"), std::string::npos) << erro.str();
    std::string unidade = test::LeBytes(pasta / "tavreplicorda.service");
    for (const char* linha :
         {"Description=Replicordação de Dados Vendaro\n", "Requires=firebird3.0.service\n",
          "After=firebird3.0.service\n", "Type=notify\n",
          "ExecStart=\"/opt/Replicorda PDV/replicorda\"\n", "WantedBy=multi-user.target\n"})
        EXPECT_NE(unidade.find(linha), std::string::npos) << linha;

    // The calls build on one another: this install finds the file left by the first, the next call
    // removes it, and the last one finds nothing to remove.
    EXPECT_EQ(Roda({"-INSTALL"}), 1);
    EXPECT_EQ(saida.str(), "");
    EXPECT_EQ(erro.str(), "Service \"Replicordação de Dados Vendaro\" failed to install with "
                          "error: \"The specified service already exists.\"\n");

    EXPECT_EQ(Roda({"-UNINSTALL"}), 0);
    EXPECT_EQ(saida.str(), "Service uninstalled successfully\n");
    EXPECT_FALSE(fs::exists(pasta / "tavreplicorda.service"));

    // The silent switch drops the success message only; an error is still written and still gives
    // 1.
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
    // The unit from the first call is still there: the failed install did not remove it, and the
    // uninstall switch was not acted on.
    EXPECT_TRUE(fs::exists(pasta / "tavreplicorda.service"));
}

// The section of the unit that holds `linha`, or "" when no line is exactly `linha`.
std::string SecaoDaLinha(const std::string& unidade, const std::string& linha) {
    // For "[Unit]\nA=1\n" the first pass takes characters 0 to 5 as the header and moves inicio to
    // 7; the second reads "A=1" and returns "[Unit]" if that is the line sought.
    std::string secao;
    std::size_t inicio = 0;
    while (inicio < unidade.size()) {
        auto fim = unidade.find('\n', inicio);
        // A last line without a newline runs to the end of the text; inicio then becomes size + 1
        // and the loop ends.
        if (fim == std::string::npos)
            fim = unidade.size();
        std::string atual = unidade.substr(inicio, fim - inicio);
        // A header only changes the current section and is never compared with linha, so asking
        // for a header gives "".
        if (!atual.empty() && atual.front() == '[')
            secao = atual;
        else if (atual == linha)
            return secao;
        inicio = fim + 1;
    }
    return "";
}

// Restart after failures, a bounded stop, the settings file and the confinement, each in
// its section.
TEST_F(InstalacaoTest, ReiniciaPermaneceConfinado) {
    ASSERT_EQ(Roda({"/install", "/silent"}), 0);
    const std::string unidade = test::LeBytes(pasta / "tavreplicorda.service");
    EXPECT_EQ(unidade, TextoUnidadeSystemd(atributos)); // the one text packaging uses too
    // The two lines with 75 work together. SuccessExitStatus makes that code count as a clean end,
    // which Restart=on-failure alone would not restart; RestartForceExitStatus restarts it all the
    // same. ProtectSystem=strict makes the file system read-only, so the program's own folder has
    // to be listed in ReadWritePaths. The "-" before the settings file's path lets the service
    // start without that file.
    const std::pair<const char*, const char*> linhas[] = {
        {"[Unit]", "StartLimitIntervalSec=0"},
        {"[Service]", "Restart=on-failure"},
        {"[Service]", "RestartSec=60"},
        {"[Service]", "SuccessExitStatus=75"},
        {"[Service]", "RestartForceExitStatus=75"},
        {"[Service]", "TimeoutStopSec=10min"},
        {"[Service]", "EnvironmentFile=-/etc/replicorda/replicorda.env"},
        {"[Service]", "NoNewPrivileges=yes"},
        {"[Service]", "ProtectSystem=strict"},
        {"[Service]", "ReadWritePaths=\"/opt/Replicorda PDV\""},
        {"[Service]", "ProtectHome=yes"},
        {"[Service]", "PrivateTmp=yes"},
        {"[Service]", "UMask=0027"},
        {"[Service]", "LimitCORE=0"},
        {"[Service]", "CapabilityBoundingSet="},
        {"[Service]", "PrivateDevices=yes"},
        {"[Service]", "ProtectKernelTunables=yes"},
        {"[Service]", "ProtectKernelModules=yes"},
        {"[Service]", "ProtectKernelLogs=yes"},
        {"[Service]", "ProtectControlGroups=yes"},
        {"[Service]", "ProtectClock=yes"},
        {"[Service]", "ProtectHostname=yes"},
        {"[Service]", "RestrictNamespaces=yes"},
        {"[Service]", "LockPersonality=yes"},
        {"[Service]", "RestrictRealtime=yes"},
        {"[Service]", "RestrictSUIDSGID=yes"},
        {"[Service]", "MemoryDenyWriteExecute=yes"},
        {"[Service]", "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6"},
        {"[Service]", "SystemCallArchitectures=native"},
        {"[Service]", "SystemCallFilter=@system-service"},
    };
    // Whole lines are compared, so "CapabilityBoundingSet=" passes only with an empty value, which
    // leaves the service no capabilities. A missing line gives "", which matches no section in the
    // table.
    for (const auto& [secao, linha] : linhas)
        EXPECT_EQ(SecaoDaLinha(unidade, linha), secao) << linha;
    // In systemd "infinity" switches a time limit off, which would undo the bounded stop.
    EXPECT_EQ(unidade.find("infinity"), std::string::npos);
}

// systemd's own check of the unit: every line parsed, the executable and the dependency
// found. It reads the file only; no running systemd is needed.
TEST_F(InstalacaoTest, SystemdAceitaAUnidade) {
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
    // A real executable in a folder whose name needs quoting and escaping.
    const auto pastaExe = pasta / "Replicorda 100% PDV";
    // In a unit file "%" begins a specifier and an unquoted space separates arguments, so this
    // name only works once both are handled.
    fs::create_directory(pastaExe);
    fs::copy_file(REPLICORDA_EXECUTAVEL, pastaExe / "replicorda");
    // Has to come before the install, which writes the unit from atributos.
    atributos.executavel = pastaExe / "replicorda";
    ASSERT_EQ(Roda({"/install", "/silent"}), 0);
    auto r = test::ExecutaProcesso({"systemd-analyze", "verify", "--man=no", "--generators=no",
                                    (pasta / "tavreplicorda.service").string()},
                                   {}, "", pasta.Caminho());
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    // It reports a line it cannot parse, and ignores it, without failing.
    EXPECT_EQ(r.saida, "");
}

// systemd's own rating of the unit's confinement, read from the file alone: at most 3.0
// of 10 (what the service does under it is shown in a container with a real systemd, by
// scripts/test-systemd.sh).
TEST_F(InstalacaoTest, SystemdAvaliaOConfinamento) {
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
    // With --root, systemd-analyze looks for units below that folder as on an installed system,
    // hence the full etc/systemd/system path.
    const auto raiz = pasta / "raiz";
    fs::create_directories(raiz / "etc/systemd/system");
    atributos.executavel = "/opt/replicorda/replicorda";
    platform::GravaArquivo(raiz / "etc/systemd/system/tavreplicorda.service",
                           TextoUnidadeSystemd(atributos));
    // The threshold is given in tenths, so 30 stands for 3.0; above it the command itself ends
    // with an error, which the exit code check catches.
    auto r = test::ExecutaProcesso({"systemd-analyze", "security", "--offline=true",
                                    "--root=" + raiz.string(), "--threshold=30", "--no-pager",
                                    "tavreplicorda.service"},
                                   {}, "", pasta.Caminho());
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    const auto nivel = r.saida.find("Overall exposure level for tavreplicorda.service: ");
    ASSERT_NE(nivel, std::string::npos) << r.saida;
    const double exposicao = std::stod(r.saida.substr(nivel + 51));
    EXPECT_LE(exposicao, 3.0) << r.saida;
}

TEST_F(InstalacaoTest, CaminhoComEspeciais) {
    // One path with three special characters. In ExecStart "%" becomes "%%", "$" becomes "$$" and
    // the quote gets a backslash.
    atributos.executavel = "/opt/100%/$HOME/re\"p";
    EXPECT_EQ(Roda({"/install"}), 0);
    EXPECT_NE(test::LeBytes(pasta / "tavreplicorda.service")
                  .find("ExecStart=\"/opt/100%%/$$HOME/re\\\"p\"\n"),
              std::string::npos);
    // ReadWritePaths takes the program's folder, without the file name. Here "%" is still doubled
    // but "$" stays single, since systemd expands variables in command lines and not in this
    // setting.
    EXPECT_NE(test::LeBytes(pasta / "tavreplicorda.service")
                  .find("ReadWritePaths=\"/opt/100%%/$HOME\"\n"),
              std::string::npos);
}

} // namespace
} // namespace replicorda::platform
