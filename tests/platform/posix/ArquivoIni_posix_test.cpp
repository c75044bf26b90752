// The POSIX backend's writes: a key whose value is already there leaves the file alone,
// and a real change goes through a new file renamed over the old one.

#include "Falsos.h"
#include "platform/ArquivoIni.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace replicorda::platform {
namespace {

namespace fs = std::filesystem;
using test::GravaBytes;
using test::LeBytes;
using test::PastaTemporaria;

struct stat Estado(const fs::path& caminho) {
    struct stat s {};
    EXPECT_EQ(::stat(caminho.c_str(), &s), 0) << caminho;
    return s;
}

std::vector<std::string> Nomes(const fs::path& pasta) {
    std::vector<std::string> nomes;
    for (const auto& item : fs::directory_iterator(pasta))
        nomes.push_back(item.path().filename().string());
    return nomes;
}

TEST(ArquivoIniPosixTest, MesmoValorNaoGrava) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "CAIXA01.ini";
    const std::string bytes = "; estação\r\n[Replicorda]\r\nLog Atividades=1\r\nX = \"0\"\n";
    GravaBytes(arquivo, bytes);
    const auto antiga = fs::file_time_type(fs::file_time_type::duration(0)) + std::chrono::hours(1);
    fs::last_write_time(arquivo, antiga);
    const auto antes = Estado(arquivo);
    auto ini = AbreArquivoIni(arquivo);
    ini->EscreveBooleano("replicorda", "LOG ATIVIDADES", true);
    EXPECT_EQ(fs::last_write_time(arquivo), antiga);
    EXPECT_EQ(Estado(arquivo).st_ino, antes.st_ino);
    EXPECT_EQ(LeBytes(arquivo), bytes);
    // "0" in quotes and blanks around it read as 0: the value is the same, nothing is written.
    ini->EscreveTexto("Replicorda", "X", "0");
    EXPECT_EQ(LeBytes(arquivo), bytes);
    // Another value rewrites that line alone.
    ini->EscreveTexto("Replicorda", "X", "1");
    EXPECT_EQ(LeBytes(arquivo), "; estação\r\n[Replicorda]\r\nLog Atividades=1\r\nX=1\n");
}

TEST(ArquivoIniPosixTest, MudancaVaiPorArquivoNovoRenomeado) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "CAIXA01.ini";
    GravaBytes(arquivo, "[Outra]\nA=1\r\n; nota\r\n[Replicorda]\r\nLog Atividades=2\r\n");
    ASSERT_EQ(::chmod(arquivo.c_str(), 0640), 0);
    const auto antes = Estado(arquivo);
    // A second name of the old file keeps the old contents: the old file was not rewritten.
    fs::create_hard_link(arquivo, pasta / "antigo");
    AbreArquivoIni(arquivo)->EscreveBooleano("Replicorda", "Log Atividades", true);
    const auto depois = Estado(arquivo);
    EXPECT_NE(depois.st_ino, antes.st_ino);
    EXPECT_EQ(depois.st_mode & 07777, 0640u);
    EXPECT_EQ(depois.st_uid, antes.st_uid);
    EXPECT_EQ(LeBytes(arquivo), "[Outra]\nA=1\r\n; nota\r\n[Replicorda]\r\nLog Atividades=1\r\n");
    EXPECT_EQ(LeBytes(pasta / "antigo"),
              "[Outra]\nA=1\r\n; nota\r\n[Replicorda]\r\nLog Atividades=2\r\n");
    fs::remove(pasta / "antigo");
    EXPECT_EQ(Nomes(pasta.Caminho()), std::vector<std::string>{"CAIXA01.ini"}); // no leftovers
}

} // namespace
} // namespace replicorda::platform
