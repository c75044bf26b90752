// The whole self-update of the Windows build, for real: a signed newer Replicorda.exe is
// stored on the server, a cycle of the running one downloads and verifies it, swaps the
// files and runs the restart script through cmd; the new build is what runs next.

#include "Espera.h"
#include "EstacaoReal.h"
#include "Processo.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AtualizacaoRealTest : public test::EstacaoReal {
protected:
    // Runs the station's executable and waits for it; its output in `saida`.
    int Roda(const std::vector<std::string>& argumentos) {
        std::vector<std::string> linha{exe.string()};
        linha.insert(linha.end(), argumentos.begin(), argumentos.end());
        auto r = test::ExecutaProcesso(linha,
                                       {"REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
                                        "REPLICORDA_SENHA_COFRE=" + servidor.Senha("SYSDBA")},
                                       "", pasta.Caminho());
        saida = r.saida;
        return r.codigoSaida;
    }

    // Signs `build` with a new key pair as its own version, stores it on the server as the
    // newer build and queues one bar code; the version, or nothing when a step failed.
    std::string PublicaComUmaEntrada(const std::string& build) {
        EXPECT_EQ(Roda({"--make-update-key", pasta.Caminho().string()}), 0) << saida;
        auto r = test::ExecutaProcesso({build, "--version"}, {}, "", pasta.Caminho());
        const std::string versao = r.saida.substr(0, r.saida.find_first_of("\r\n"));
        const auto blob = pasta / "novo.signed";
        EXPECT_EQ(Roda({"--sign-update", build, "--versao", versao, "--key",
                        (pasta / ArquivoChaveSecreta).string(), "--out", blob.string()}),
                  0)
            << saida;
        if (::testing::Test::HasFailure())
            return {};
        GuardaExecutavel(versao, test::LeBytes(blob));
        Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891234567895'"}});
        return versao;
    }

    std::string saida;
};

TEST_F(AtualizacaoRealTest, BaixaVerificaTrocaEReinicia) {
    const std::string versaoNova = PublicaComUmaEntrada(REPLICORDA_NOVO);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(versaoNova, REPLICORDA_VERSAO_ESPERADA);

    EXPECT_EQ(Roda({"--once"}), 0) << saida;
    EXPECT_EQ(Roda({"--version"}), 0);
    EXPECT_EQ(saida, versaoNova + "\r\n");
    // The restart script, run by cmd, deletes the backup and itself after PING's delay.
    EXPECT_TRUE(test::EsperaAte(
        [&] {
            return !fs::exists(pasta / "Replicorda_001") &&
                   !fs::exists(pasta / "Temp" / "AtuRepli.bat");
        },
        30s));
    // The new build finds nothing newer and replicates.
    EXPECT_EQ(Roda({"--once"}), 0) << saida;
    EXPECT_EQ(ConsultaServidor("SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = 3"), "0");
    EXPECT_EQ(ConsultaPdv("SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '7891234567895'"),
              "512");
}

// A newer build that fails before it completes a cycle: the restart script, which runs it
// once to prove it, puts the running build back and leaves the failure marker; the old
// build's next run reports it and does not install that build again.
TEST_F(AtualizacaoRealTest, NovoQueFalhaVolta) {
    ASSERT_EQ(Roda({"--version"}), 0);
    const std::string antiga = saida.substr(0, saida.find_first_of("\r\n"));
    const std::string versaoNova = PublicaComUmaEntrada(REPLICORDA_NOVO_FALHO);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(versaoNova, antiga);
    const auto blob = pasta / "novo.signed";

    EXPECT_EQ(Roda({"--once"}), 0) << saida;
    ASSERT_TRUE(test::EsperaAte([&] { return !fs::exists(pasta / "Temp" / "AtuRepli.bat"); }, 60s));
    EXPECT_EQ(Roda({"--version"}), 0);
    EXPECT_EQ(saida, antiga + "\r\n");
    EXPECT_FALSE(fs::exists(pasta / "Replicorda_001.exe"));
    const auto marca = pasta / "Temp" / "AtuRepli.falha";
    EXPECT_EQ(test::LeBytes(marca),
              versaoNova + " " + std::to_string(fs::file_size(blob)) + "\r\n");

    EXPECT_EQ(Roda({"--once"}), 0) << saida;
    EXPECT_FALSE(fs::exists(marca));
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.bat"));
    EXPECT_EQ(ConsultaPdv("SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '7891234567895'"),
              "512");
    EXPECT_EQ(Roda({"--version"}), 0);
    EXPECT_EQ(saida, antiga + "\r\n");
}

} // namespace
} // namespace replicorda
