// The whole self-update of the built executable outside a service manager, for real: a
// signed newer build stored on the server is installed by a cycle of the running one, and
// the restart script runs it for one cycle. A build that completes that cycle stays; one
// that fails it is rolled back, and the old build says so at its next start and does not
// install it again.

#include "Espera.h"
#include "EstacaoTeste.h"
#include "Processo.h"
#include "ServicoTeste.h"
#include "platform/Codificacao.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Novo {
    const char* nome;
    const char* build;
    bool completaCiclo;
};

class AtualizacaoProvaTest : public test::ServicoTeste, public ::testing::WithParamInterface<Novo> {
protected:
    AtualizacaoProvaTest() {
        programa = pasta / "replicorda";
        fs::copy_file(REPLICORDA_EXECUTAVEL, programa);
        test::RegistraEstaMaquina(servidor, bancoPdv);
        test::GravaBytes(pasta / (test::NomeEstacaoDestaMaquina() + ".ini"),
                         "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=0\r\n");
    }

    test::ResultadoProcesso Roda(const std::vector<std::string>& argumentos,
                                 const fs::path& arquivo = {}) {
        std::vector<std::string> linha{arquivo.empty() ? programa.string() : arquivo.string()};
        linha.insert(linha.end(), argumentos.begin(), argumentos.end());
        return test::ExecutaProcesso(
            linha,
            {"NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
             "REPLICORDA_SENHA_COFRE=" + servidor.Senha("SYSDBA")},
            "", pasta.Caminho());
    }

    std::string Versao(const fs::path& arquivo = {}) {
        auto r = Roda({"--version"}, arquivo);
        return r.saida.substr(0, r.saida.find_first_of("\r\n"));
    }

    // The restart script deletes itself last.
    bool ScriptTerminou() {
        return test::EsperaAte([&] { return !fs::exists(pasta / "Temp" / "AtuRepli.sh"); }, 120s);
    }

    // Every error log the real clock's days gave, one after the other.
    std::string ErrosDoDia() const {
        std::string texto;
        if (fs::exists(pasta / "log"))
            for (const auto& item : fs::recursive_directory_iterator(pasta / "log"))
                if (item.is_regular_file() && item.path().parent_path().filename() == "Erros")
                    texto += platform::DeAnsi(test::LeBytes(item.path()));
        return texto;
    }

    fs::path programa;
};

TEST_P(AtualizacaoProvaTest, FicaOuVoltaConformeOPrimeiroCiclo) {
    const Novo& novo = GetParam();
    const std::string antiga = Versao();
    const std::string nova = Versao(novo.build);
    ASSERT_NE(nova, antiga);
    auto r = Roda({"--make-update-key", pasta.Caminho().string()});
    ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    r = Roda({"--sign-update", novo.build, "--versao", nova, "--key",
              (pasta / ArquivoChaveSecreta).string(), "--out", (pasta / "novo.signed").string()});
    ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    GuardaExecutavel(nova, test::LeBytes(pasta / "novo.signed"));
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891234567895'"}});

    // The running build installs the new one and hands over to the script.
    r = Roda({"--once"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    ASSERT_TRUE(ScriptTerminou());
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.ok"));
    EXPECT_FALSE(fs::exists(pasta / "Replicorda_001"));
    const auto marca = pasta / "Temp" / "AtuRepli.falha";
    const auto barras = "SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '7891234567895'";
    if (novo.completaCiclo) {
        // Its proof cycle replicated the queue.
        EXPECT_EQ(Versao(), nova);
        EXPECT_FALSE(fs::exists(marca));
        EXPECT_EQ(ConsultaPdv(barras), "512");
        EXPECT_EQ(ErrosDoDia(), "");
        return;
    }
    EXPECT_EQ(Versao(), antiga);
    EXPECT_EQ(test::LeBytes(marca),
              nova + " " + std::to_string(fs::file_size(pasta / "novo.signed")) + "\n");
    EXPECT_EQ(ConsultaPdv(barras), "");
    // The old build's next run reports it, replicates, and does not install it again.
    r = Roda({"--once"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(ErrosDoDia().find("The update to version " + nova + " did not start; version " +
                                antiga + " was put back and runs again"),
              std::string::npos)
        << ErrosDoDia();
    EXPECT_FALSE(fs::exists(marca));
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.sh"));
    EXPECT_EQ(Versao(), antiga);
    EXPECT_EQ(ConsultaPdv(barras), "512");
}

INSTANTIATE_TEST_SUITE_P(Novos, AtualizacaoProvaTest,
                         ::testing::Values(Novo{"completa", REPLICORDA_NOVO, true},
                                           Novo{"falha", REPLICORDA_NOVO_FALHO, false}),
                         [](const ::testing::TestParamInfo<Novo>& info) {
                             return std::string(info.param.nome);
                         });

} // namespace
} // namespace replicorda
