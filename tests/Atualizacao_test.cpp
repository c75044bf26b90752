/*
 * Tests the version numbers, the signed self-update and the key files. The fixture gives each test
 * its own key pair, an executable with known content and fake platform objects. A test stores a
 * server row with Guarda, runs the check through Verifica and then looks at what is left: the
 * files in the folder, the command lines launched and the error log. Whether the process ended
 * tells an installed update from one that was not.
 */
#include "AssinaturaAtualizacao.h"
#include "Rotinas.h"
#include "ServicoTeste.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Transacao.h"
#include "platform/Codificacao.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using teste::GravaBytes;
using teste::LeBytes;

// The number is the version's digits joined, so "2.10.00.0001" becomes 210000001 and counts as
// newer than "3.0.00.0000", which is 30000000. A result beyond 2147483647 gives 0, as does a text
// without digits: "25.12.99.9999" would be 2512999999. The last case shows that the value decides
// and not the number of digits.
TEST(NumeroVersaoTest, Casos) {
    EXPECT_EQ(SoNumeros("a1.2-b3"), "123");
    EXPECT_EQ(SoNumeros("abc"), "");
    EXPECT_EQ(SoNumeros("٣4"), "4"); // digits of other writing systems are dropped
    struct {
        const char* versao;
        std::int32_t numero;
    } casos[] = {{"2.9.00.0001", 29000001},
                 {"2.10.00.0001", 210000001},
                 {"3.0.00.0000", 30000000},
                 {"25.12.99.9999", 0},
                 {"2147483647", 2147483647},
                 {"2147483648", 0},
                 {"", 0},
                 {"versão", 0},
                 {"0.0.00.0000", 0},
                 {"00000000000000001", 1}};
    for (const auto& c : casos)
        EXPECT_EQ(NumeroVersao(c.versao), c.numero) << c.versao;
}

// The self-update against a server holding ARQUIVOS_SECUNDARIOS rows, with a fake process
// launcher. The running executable is a copy of a built file in the test's folder.
class AtualizacaoTest : public teste::ServicoTeste {
protected:
    // The public key is written beside the executable, where the check looks for it, and its
    // secret half stays in the fixture to sign the builds.
    AtualizacaoTest() {
        maquina->executavel = pasta / "replicorda";
        GravaBytes(maquina->executavel, "executável antigo");
        servico->VersaoExe = "2.9.00.0001";
        chaves = GeraChaves();
        GravaChave(pasta / ArquivoChavePublica, chaves.publica, false);
        Conecta();
    }

    // nullopt stands for a NULL column, which the cases keep apart from an empty text.
    void Guarda(const std::optional<std::string>& versao, const std::optional<std::string>& blob) {
        GuardaExecutavel(versao, blob);
    }

    std::string Assinado(const std::string& exe, const std::string& versao) {
        return AssinaAtualizacao(exe, versao, chaves.secreta);
    }

    // Runs the check; true when it ended the process.
    bool Verifica() {
        // The fake process reports its end as an exception, so the test program survives it.
        // Another kind of exception is not caught here and fails the test.
        try {
            VerificaAtualizacao();
            return false;
        } catch (const teste::ProcessoEncerrado& e) {
            EXPECT_EQ(e.codigo, 0);
            return true;
        }
    }

    ParDeChaves chaves;
};

TEST_F(AtualizacaoTest, SemAtualizacao) {
    // Each blob is signed for the version of its row, so only the version can be the reason for
    // not installing. In "doisDezContraTres" the local number 210000001 is above the server's
    // 30000000; "grandeDemais" overflows to 0; "localSemNumero" has a newer build on the server
    // but no local number to compare with.
    struct {
        const char* nome;
        std::optional<std::string> versao;
        std::string local;
    } casos[] = {
        {"igual", "2.9.00.0001", "2.9.00.0001"},
        {"maisVelha", "2.8.99.9999", "2.9.00.0001"},
        {"doisDezContraTres", "3.0.00.0000", "2.10.00.0001"},
        {"grandeDemais", "25.12.99.9999", "2.9.00.0001"},
        {"nula", std::nullopt, "2.9.00.0001"},
        {"vazia", "", "2.9.00.0001"},
        {"semDigitos", "nova", "2.9.00.0001"},
        {"localSemNumero", "2.9.00.0002", ""},
    };
    // Must run before the loop, while the table is still empty.
    EXPECT_FALSE(Verifica()); // no row at all
    EXPECT_FALSE(servico->QGenServidor.Aberta());
    for (const auto& c : casos) {
        Guarda(c.versao, Assinado("novo", c.versao.value_or("")));
        servico->VersaoExe = c.local;
        EXPECT_FALSE(Verifica()) << c.nome;
        EXPECT_FALSE(servico->QGenServidor.Aberta()) << c.nome;
    }
    // Without a Temp folder no download was even begun, and the empty log shows that these cases
    // are not treated as errors.
    EXPECT_FALSE(fs::exists(pasta / "Temp"));
    EXPECT_TRUE(processos->linhas.empty());
    EXPECT_EQ(LeBytes(maquina->executavel), "executável antigo");
    EXPECT_EQ(Erros(), "");
}

TEST_F(AtualizacaoTest, InstalaAssinadaEReinicia) {
    // The Windows build writes a batch file instead; its lines are win32_test's.
    const bool posix = !teste::SobWine();
    const auto script = pasta / "Temp" / (posix ? "AtuRepli.sh" : "AtuRepli.bat");
    // A download and a script left by an earlier run are put in place to show that both are
    // replaced.
    fs::create_directory(pasta / "Temp");
    GravaBytes(pasta / "Temp" / "Replicorda", "download velho");
    GravaBytes(script, "script velho");
    // The length keeps the bytes after the NUL, where a plain C string would end. "\x7F" is a
    // literal of its own because the E that follows would otherwise be read as one more
    // hexadecimal digit.
    auto blob = Assinado(std::string("\x7F"
                                     "ELF novo\0binário",
                                     17),
                         "2.10.00.0000");
    Guarda("2.10.00.0000", blob);
    EXPECT_TRUE(Verifica());
    EXPECT_EQ(LeBytes(maquina->executavel), blob); // the trailer stays in the file
    // The old executable is kept under the first backup name, and the download has been moved into
    // its place.
    EXPECT_EQ(LeBytes(pasta / "Replicorda_001"), "executável antigo");
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "Replicorda"));
    if (posix)
        EXPECT_EQ(LeBytes(script), "#!/bin/sh\nsleep 4\nrm -f -- " +
                                       (pasta / "Replicorda_001").string() + "\nrm -f -- " +
                                       script.string() + "\nexit 0\n");
    else
        EXPECT_NE(LeBytes(script), "script velho");
    // The one process launched is the script, with nothing after the blank that follows its path.
    EXPECT_EQ(processos->linhas, std::vector<std::string>{script.string() + " "});
    EXPECT_EQ(Erros(), "");
    EXPECT_EQ(Atividades(), std::vector<std::string>{}); // the check writes no activity line
}

TEST_F(AtualizacaoTest, NumeracaoDosBackups) {
    // The lowest free number is used, not the one after the highest: with only 002 present the
    // answer is 001, and with both present it is 003. The update below then uses that same name.
    GravaBytes(pasta / "Replicorda_002", "b");
    EXPECT_EQ(ProximoNomeBackup(), pasta / "Replicorda_001");
    GravaBytes(pasta / "Replicorda_001", "a");
    EXPECT_EQ(ProximoNomeBackup(), pasta / "Replicorda_003");
    Guarda("3.0.00.0000", Assinado("novo", "3.0.00.0000"));
    EXPECT_TRUE(Verifica());
    EXPECT_EQ(LeBytes(pasta / "Replicorda_003"), "executável antigo");
    // A running file named with ".exe" gets ".exe" backups and download.
    maquina->executavel = pasta / "Replicorda.exe";
    // The ending is part of the name, so the existing Replicorda_001 does not take number 001 away
    // from the ".exe" series.
    EXPECT_EQ(ProximoNomeBackup(), pasta / "Replicorda_001.exe");
}

TEST_F(AtualizacaoTest, SobOSystemdOScriptReiniciaOServico) {
    if (teste::SobWine())
        GTEST_SKIP() << "systemd is Linux's; the Windows script's NET START is win32_test's";
    auto m = std::make_unique<teste::MaquinaFalsa>();
    m->executavel = pasta / "replicorda";
    auto p = std::make_unique<teste::ProcessosFalsos>();
    // The old service is destroyed before the new one is built. The new fakes know nothing of the
    // fixture's settings, so the executable's path, the version and the connection are set up
    // again.
    servico.reset();
    servico = std::make_unique<TTavReplicorda>(
        TTavReplicorda::Plataforma{std::move(m), std::make_unique<teste::RelogioFalso>(),
                                   std::move(p), true},
        configuracao);
    Conecta();
    servico->VersaoExe = "2.9.00.0001";
    Guarda("3.0.00.0000", Assinado("novo", "3.0.00.0000"));
    EXPECT_TRUE(Verifica());
    auto script = LeBytes(pasta / "Temp" / "AtuRepli.sh");
    // The expected ending is 31 characters long, with both line breaks, so the start command must
    // be the script's last line.
    EXPECT_EQ(script.substr(script.size() - 31), "\nsystemctl start tavreplicorda\n");
}

TEST_F(AtualizacaoTest, SemAssinaturaValidaNadaMuda) {
    const std::string versao = "3.0.00.0000";
    auto bom = Assinado("novo executável", versao);
    auto adulterado = bom;
    // Changes one bit inside the executable's own bytes, ahead of the trailer, which stays as
    // signed.
    adulterado[2] ^= 1;
    auto outraChave = AssinaAtualizacao("novo executável", versao, GeraChaves().secreta);
    // "chaveErrada" has a sound signature made with another pair's key. "outraVersao" is signed
    // with the right key for 2.9.00.0002 but stored as 3.0.00.0000, which shows that the signature
    // covers the version text too.
    struct {
        const char* nome;
        std::optional<std::string> blob;
        const char* motivo;
    } casos[] = {
        {"chaveErrada", outraChave, "signature does not match"},
        {"byteAdulterado", adulterado, "signature does not match"},
        {"outraVersao", Assinado("novo executável", "2.9.00.0002"), "signature does not match"},
        {"vazio", std::string(), "empty"},
        {"nulo", std::nullopt, "empty"},
        {"semTrailer", std::string("novo executável"), "carries no signature"},
    };
    for (const auto& c : casos) {
        // The fake clock keeps every case on the same day and so in the same log file. It is
        // removed each time because the message is expected at position 0.
        fs::remove(pasta / "log" / plataforma::CaminhoDeTexto("Março") / "Replicorda" / "Erros" /
                   "15-03-2019.txt");
        Guarda(versao, c.blob);
        servico->VersaoRecusada.clear(); // each case logs as a new version would
        EXPECT_FALSE(Verifica()) << c.nome;
        auto erros = Erros();
        EXPECT_EQ(erros.rfind("09:05:07\tVerificaAtualizacao\r\nThe update to version 3.0.00.0000 "
                              "was not installed: ",
                              0),
                  0u)
            << c.nome << ": " << erros;
        EXPECT_NE(erros.find(c.motivo), std::string::npos) << c.nome << ": " << erros;
        // An entry holds one tab, after its time, so a count of 1 means a single entry was logged.
        EXPECT_EQ(std::count(erros.begin(), erros.end(), '\t'), 1) << c.nome;
    }
    EXPECT_EQ(LeBytes(maquina->executavel), "executável antigo");
    EXPECT_FALSE(fs::exists(pasta / "Replicorda_001"));
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "Replicorda"));
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.sh"));
    EXPECT_TRUE(processos->linhas.empty());
    // The same refused version is logged once, not at every pass.
    auto antes = Erros();
    // The last case left its version in VersaoRecusada and nothing has cleared it since, so this
    // refusal adds no line.
    EXPECT_FALSE(Verifica());
    EXPECT_EQ(Erros(), antes);
    // Without the public key beside the executable nothing is installed either.
    servico->VersaoRecusada.clear();
    // The row stored next holds the good blob, so the absent key file is the only thing that can
    // stop the installation. VersaoRecusada had to be cleared first, or the refusal would go
    // unlogged.
    fs::remove(pasta / ArquivoChavePublica);
    Guarda(versao, bom);
    EXPECT_FALSE(Verifica());
    EXPECT_NE(Erros().find(ArquivoChavePublica), std::string::npos);
}

TEST(AssinaturaTest, ArquivosDeChave) {
    teste::PastaTemporaria pasta;
    auto par = GeraChaves();
    GravaChave(pasta / "k.key", par.secreta, true);
    GravaChave(pasta / "k.pub", par.publica, false);
    // On Windows a protected DACL instead, which Wine does not keep (win32_test).
    if (!teste::SobWine())
        EXPECT_EQ(fs::status(pasta / "k.key").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(LeChave(pasta / "k.key", 64), par.secreta);
    EXPECT_EQ(LeChave(pasta / "k.pub", 32), par.publica);
    EXPECT_THROW(GravaChave(pasta / "k.key", par.secreta, true), std::exception); // no overwrite
    // A file of the wrong length is refused, which keeps a public key from being taken for a
    // secret one; a missing file throws the same type.
    EXPECT_THROW(LeChave(pasta / "k.pub", 64), std::runtime_error);
    EXPECT_THROW(LeChave(pasta / "falta.pub", 32), std::runtime_error);
}

} // namespace
} // namespace replicorda
