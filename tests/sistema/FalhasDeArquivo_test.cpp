#include "FalhasTeste.h"
#include "platform/Codificacao.h"
#include "platform/ControladorServico.h"

#include <gtest/gtest.h>
#include <random>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using test::Imutavel;

class FalhasDeArquivoTest : public test::FalhasTeste {
protected:
    FalhasDeArquivoTest() {
        SemRefresco();
        ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7000000000001', 1)");
        ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7000000000002', 2)");
    }
    std::string Barras() {
        return ConsultaPdv("SELECT COALESCE(LIST(BRR_BARRA), '') FROM (SELECT * FROM BARRAS "
                           "WHERE BRR_BARRA STARTING WITH '7000' ORDER BY 1)");
    }
    std::string Ini() const { return (pasta / "CAIXA01.ini").string(); }

    class Relatorio : public platform::RelatorioEstado {
        void Informa(platform::EstadoServico) override {}
    } relatorio;
};

#define EXIGE_IMUTAVEL(i)                                                                          \
    if (!(i).Ativo())                                                                              \
    GTEST_SKIP() << "this file system cannot make a file immutable"

// A read-only folder: the station INI file cannot be created, and the start-up fails with
// the text the service host records.
TEST_F(FalhasDeArquivoTest, IniDaEstacaoNumaPastaSomenteLeitura) {
    fs::remove(pasta / "CAIXA01.ini");
    Imutavel somenteLeitura(pasta.Caminho());
    EXIGE_IMUTAVEL(somenteLeitura);
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "Unable to write to " + Ini());
    EXPECT_TRUE(relogio->esperas.empty()); // not even the start delay
}

// The file itself cannot be replaced (access denied) when the switch must be rewritten: the
// same failure, nothing done, and no temporary file left behind.
TEST_F(FalhasDeArquivoTest, IniDaEstacaoQueNaoSeGrava) {
    test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=2\r\n");
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000001'"}});
    {
        Imutavel somenteLeitura(Ini());
        EXIGE_IMUTAVEL(somenteLeitura);
        EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "Unable to write to " + Ini());
    }
    EXPECT_EQ(Fila(), "WHERE BRR_BARRA = '7000000000001'");
    EXPECT_EQ(Barras(), "");
    for (const auto& item : fs::directory_iterator(pasta.Caminho()))
        EXPECT_EQ(item.path().filename().string().find(".CAIXA01.ini"), std::string::npos)
            << item.path();
}

// When the switch is already written as it would be, the file is only read: a read-only
// file does not stop the cycle.
TEST_F(FalhasDeArquivoTest, IniSomenteLeituraQueNaoPrecisaMudar) {
    test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nSegundos Atrazo=0\r\nSegundos "
                                            "Aguardar Ap\xF3s Leitura=5\r\nLog Atividades=1\r\n");
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000001'"}});
    Imutavel somenteLeitura(Ini());
    EXIGE_IMUTAVEL(somenteLeitura);
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(Fila(), "");
    EXPECT_EQ(Barras(), "7000000000001");
}

// The file turns read-only while the service runs: the next cycle fails writing back the
// activity-log switch, before it connects or touches the queue.
TEST_F(FalhasDeArquivoTest, IniQueSeTornaSomenteLeituraEntreCiclos) {
    platform::ControladorServico controlador(relatorio);
    servico->DefineControlador(controlador);
    std::unique_ptr<Imutavel> somenteLeitura;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms == 0)
            return; // the start delay
        Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000001'"}});
        // Someone sets the switch to a value the service writes back differently.
        test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=sim\r\n");
        somenteLeitura = std::make_unique<Imutavel>(Ini());
        // Without the attribute nothing would ever end the loop.
        if (!somenteLeitura->Ativo())
            throw std::runtime_error("no immutable file");
    };
    const auto falha = FalhaDe(&TTavReplicorda::LacoPrincipal);
    if (!somenteLeitura->Ativo())
        GTEST_SKIP() << "this file system cannot make a file immutable";
    EXPECT_EQ(falha, "Unable to write to " + Ini());
    EXPECT_EQ(servico->CiclosExecutados(), 2);
    EXPECT_EQ(Fila(), "WHERE BRR_BARRA = '7000000000001'");
    EXPECT_EQ(Barras(), "");
    EXPECT_EQ(Erros(), ""); // nothing catches it on the way
}

// A log folder that cannot be created: "log" is a file. Root cannot write there either.
class LogQueNaoSeGravaTest : public FalhasDeArquivoTest {
protected:
    LogQueNaoSeGravaTest() { test::GravaBytes(pasta / "log", "not a folder"); }
};

// With the activity log off and nothing to report, a cycle never touches the logs.
TEST_F(LogQueNaoSeGravaTest, SemNadaAGravarOCicloTermina) {
    test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=0\r\n");
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000001'"}});
    EXPECT_EQ(FalhaDe(&TTavReplicorda::ExecutaUmaVez), "");
    EXPECT_EQ(Fila(), "");
    EXPECT_EQ(Barras(), "7000000000001");
}

// An error entry that cannot be written takes the place of the failure it reports and ends
// the run: the entries applied before it stay applied and leave the queue, the failing one
// and those after it stay queued.
TEST_F(LogQueNaoSeGravaTest, ErroQueNaoSeGravaTerminaAExecucao) {
    test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=0\r\n");
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000001'"},
               {"NAO_CATALOGADA", "I", "WHERE 1 = 1"},
               {"BARRAS", "I", "WHERE BRR_BARRA = '7000000000002'"}});
    auto falha = FalhaDe(&TTavReplicorda::ExecutaUmaVez);
    EXPECT_NE(falha.find((pasta / "log").string()), std::string::npos) << falha;
    EXPECT_EQ(Fila(), "WHERE 1 = 1|WHERE BRR_BARRA = '7000000000002'");
    EXPECT_EQ(Barras(), "7000000000001");
}

// With the activity log on, the first activity line already fails: nothing is queued or
// applied.
TEST_F(LogQueNaoSeGravaTest, AtividadeQueNaoSeGravaTerminaAExecucao) {
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7000000000001'"}});
    auto falha = FalhaDe(&TTavReplicorda::ExecutaUmaVez);
    EXPECT_NE(falha.find((pasta / "log").string()), std::string::npos) << falha;
    EXPECT_EQ(Fila(), "WHERE BRR_BARRA = '7000000000001'");
    EXPECT_EQ(Barras(), "");
}

// SYSEMP.DAT full of garbage: the settings fall back to their defaults, the PDV connection
// does not open ("Base do PDV" in the error log) and the run ends by the failure of starting
// its transaction. Garbage around intact sections does not hide them.
struct Lixo {
    const char* nome;
    std::string bytes;
    bool conecta;
};

std::string BytesAleatorios(std::size_t tamanho, bool comNulos) {
    std::mt19937 gerador(20261216);
    std::string bytes;
    while (bytes.size() < tamanho) {
        auto c = static_cast<char>(gerador() & 0xFF);
        if (comNulos || (c != '\0' && c != '\r' && c != '\n'))
            bytes += c;
        if (!comNulos && gerador() % 40 == 0)
            bytes += "\r\n";
    }
    return bytes;
}

class SysempComLixoTest : public test::FalhasTeste, public ::testing::WithParamInterface<Lixo> {};

TEST_P(SysempComLixoTest, FicaNoLogEParaOuConecta) {
    std::string bytes = GetParam().bytes;
    if (GetParam().conecta) { // the real sections, with garbage before, between and after
        auto real = test::LeBytes(pasta / "SYSEMP.DAT");
        auto meio = real.find("[COMUNICA\xC7\xC3O SERVIDOR]");
        bytes = bytes + "\r\n" + real.substr(0, meio) + bytes + "\r\n" + real.substr(meio) + bytes;
    }
    test::GravaBytes(pasta / "SYSEMP.DAT", bytes);
    auto falha = FalhaDe(&TTavReplicorda::ExecutaUmaVez);
    if (GetParam().conecta) {
        EXPECT_EQ(falha, "");
        EXPECT_EQ(Erros(), "");
        EXPECT_EQ(Atividades().front(), "Conectou-se Ao Servidor");
        return;
    }
    EXPECT_NE(falha.find("not open"), std::string::npos) << falha;
    EXPECT_EQ(Erros().rfind("09:05:07\tBase do PDV\r\n", 0), 0u) << Erros();
    EXPECT_EQ(Fila(), ""); // nothing was queued
}

INSTANTIATE_TEST_SUITE_P(
    Arquivos, SysempComLixoTest,
    ::testing::Values(Lixo{"BytesAleatorios", BytesAleatorios(8192, true), false},
                      Lixo{"LinhasSemSentido",
                           "[COMUNICA\xC7\xC3O PAF-ECF\r\nHost\r\n=====\r\n[]\r\n=127.0.0.1\r\n"
                           "[COMUNICA\xC7\xC3O SERVIDOR\r\nBase:x\r\n" +
                               std::string(5000, 'x') + "\r\n",
                           false},
                      Lixo{"Utf16Truncado", "\xFF\xFE[\0C\0O\0M\0" + std::string(3, '\xD8'), false},
                      Lixo{"SecoesNoMeioDoLixo", BytesAleatorios(2048, false), true}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
} // namespace replicorda
