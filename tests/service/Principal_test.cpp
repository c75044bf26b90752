/*
 * Tests the start of the service object, its settings file, its logs and the single-cycle run,
 * without a database and over a fake machine and clock. The fixture builds the service on a copied
 * executable in a temporary folder, and the station file and logs are expected in that folder.
 * Inicia reads or creates the station file, rewrites its values and then waits the start delay,
 * which the fake clock records in esperas instead of sleeping.
 */
#include "Falsos.h"
#include "ServicoSemBanco.h"
#include "service/Principal.h"
#include "service/Rotinas.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using test::LeBytes;

// The service object over fake platform services, its executable a copy of a built file
// whose version is 1.0.123.65535.
class PrincipalTest : public ::testing::Test {
protected:
    // The raw pointers are taken before the fakes move into the service, which then owns them, so
    // they are valid only while servico lives.
    PrincipalTest() {
        fs::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        auto m = std::make_unique<test::MaquinaFalsa>();
        m->executavel = pasta / "replicorda";
        maquina = m.get();
        auto r = std::make_unique<test::RelogioFalso>();
        relogio = r.get();
        servico = std::make_unique<test::ServicoSemBanco>(
            TTavReplicorda::Plataforma{std::move(m), std::move(r)});
    }

    test::PastaTemporaria pasta;
    test::MaquinaFalsa* maquina;
    test::RelogioFalso* relogio;
    // Declared last so that it is destroyed first, while the folder it works in still exists.
    std::unique_ptr<TTavReplicorda> servico;
};

TEST_F(PrincipalTest, PrimeiroInicioCriaOArquivoDaEstacao) {
    servico->Inicia();
    EXPECT_EQ(servico->Contexto().campos.Estacao, "CAIXA01");
    // The file is in the ANSI code page, where the accented letter is the single byte F3; the
    // escape ends there because "s" is no hexadecimal digit.
    EXPECT_EQ(LeBytes(pasta / "CAIXA01.ini"),
              "[Replicorda]\r\nSegundos Atrazo=0\r\nSegundos Aguardar Ap\xF3s Leitura=5\r\n");
    EXPECT_EQ(relogio->esperas, std::vector<std::uint32_t>{0});
    EXPECT_EQ(servico->Contexto().campos.SegundosPausa, 5);
    EXPECT_EQ(servico->Contexto().campos.VersaoExe, "1.0.123.65535");
    EXPECT_EQ(servico->Contexto().campos.VersaoCurta, "1.0");
    EXPECT_FALSE(fs::exists(pasta / "log"));
}

TEST_F(PrincipalTest, ValoresLidosEReescritos) {
    // Each value is read as a number, with 0x or $ for hexadecimal, and written back in decimal:
    // "$20" waits 32 and is stored as 32. Text that is no number gives the default, so "abc"
    // becomes 5. A negative delay waits 0 but stays -5 in the file, and a pause of -1 is kept as
    // it is.
    struct {
        const char* atraso;
        const char* pausa;
        std::uint32_t espera;
        std::int32_t segundos;
        const char* reescrito;
    } casos[] = {
        {"3000", "5", 3000, 5, "Segundos Atrazo=3000\r\nSegundos Aguardar Ap\xF3s Leitura=5"},
        {"0x10", "abc", 16, 5, "Segundos Atrazo=16\r\nSegundos Aguardar Ap\xF3s Leitura=5"},
        // " 7" holds 7 already: that line is not rewritten.
        {"$20", " 7", 32, 7, "Segundos Atrazo=32\r\nSegundos Aguardar Ap\xF3s Leitura= 7"},
        {"-5", "-1", 0, -1, "Segundos Atrazo=-5\r\nSegundos Aguardar Ap\xF3s Leitura=-1"},
    };
    for (const auto& c : casos) {
        test::GravaBytes(pasta / "CAIXA01.ini",
                         std::string("[Replicorda]\r\nSegundos Atrazo=") + c.atraso +
                             "\r\nSegundos Aguardar Ap\xF3s Leitura=" + c.pausa + "\r\n");
        // The same service and clock serve all cases, and the clock accumulates its waits.
        relogio->esperas.clear();
        servico->Inicia();
        EXPECT_EQ(relogio->esperas, std::vector<std::uint32_t>{c.espera}) << c.atraso;
        EXPECT_EQ(servico->Contexto().campos.SegundosPausa, c.segundos) << c.pausa;
        EXPECT_EQ(LeBytes(pasta / "CAIXA01.ini"),
                  std::string("[Replicorda]\r\n") + c.reescrito + "\r\n");
    }
}

TEST_F(PrincipalTest, NomeIndisponivelNomeiaOArquivo) {
    // Without a machine name the failure message itself becomes the file name; its three dots plus
    // ".ini" give the four dots below.
    maquina->nome.reset();
    servico->Inicia();
    EXPECT_TRUE(
        fs::exists(pasta / fs::path(u8"Não foi possível obter o nome deste computador....ini")));
}

TEST_F(PrincipalTest, ArquivoQueNaoSePodeGravarPara) {
    fs::create_directory(pasta / "CAIXA01.ini");
    try {
        servico->Inicia();
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + (pasta / "CAIXA01.ini").string());
    }
    // The write fails before the start delay, so no wait was recorded.
    EXPECT_TRUE(relogio->esperas.empty());
}

TEST_F(PrincipalTest, LogsDoObjetoDoServicoComOInterruptorDele) {
    // One service object at a time: a second would write the same logs.
    EXPECT_THROW(TTavReplicorda(TTavReplicorda::Plataforma{std::make_unique<test::MaquinaFalsa>(),
                                                           std::make_unique<test::RelogioFalso>()}),
                 std::logic_error);
    const auto& log = servico->Log();
    EXPECT_FALSE(servico->LogAtividades()); // off when the service object is created
    EXPECT_FALSE(log.GravaAtividade("desligado"));
    servico->DefineLogAtividades(true);
    EXPECT_TRUE(log.LogAtividades());
    EXPECT_TRUE(log.GravaAtividade("ligado"));
    EXPECT_TRUE(log.GravaErro("Base do PDV", "falha", ""));
    // The line refused while the switch was off must be absent, so the whole file is compared.
    EXPECT_EQ(LeBytes(log.PastaLog() / "Atividade" / "15-03-2019.txt"), "09:05:07\tligado\r\n");
    EXPECT_EQ(LeBytes(log.PastaLog() / "Erros" / "15-03-2019.txt"),
              "09:05:07\tBase do PDV\r\nfalha\r\n\r\n");
}

TEST_F(PrincipalTest, UmaVezSemPausa) {
    servico->ExecutaUmaVez();
    EXPECT_EQ(servico->CiclosExecutados(), 1);
    EXPECT_EQ(relogio->esperas, std::vector<std::uint32_t>{0}); // the start delay only
}

TEST_F(PrincipalTest, LacoSemControladorFalha) {
    // No controller was set, which the loop requires; ExecutaUmaVez above runs without one.
    EXPECT_THROW(servico->LacoPrincipal(), std::logic_error);
}

} // namespace
} // namespace replicorda
