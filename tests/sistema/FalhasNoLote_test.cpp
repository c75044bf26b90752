#include "ProxyTcp.h"
#include "ServicoTeste.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace replicorda {
namespace {

using Acao = test::ProxyTcp::Acao;
using Sentido = test::ProxyTcp::Sentido;

// What dies.
enum class Lado {
    Servidor,        // the Firebird server process (both databases with it), SIGKILL
    ConexaoPdv,      // the link to the PDV database
    ConexaoServidor, // the link to the server database
};

// Where in the batch it dies.
enum class Ponto {
    Upsert,        // while the PDV prepares the upsert of entry 120
    AntesDeApagar, // entry 120 applied, its queue deletion just sent
    CommitDoPdv,   // the commit block after entry 100, at the PDV commit
    CommitDaFila,  // the same block, PDV committed, at the commit of the queue deletions
    // The same two commits done by the server, their answers lost on the way back: the
    // service cannot know whether they took effect.
    RespostaDoCommitDoPdv,
    RespostaDoCommitDaFila,
};

struct Falha {
    const char* nome;
    Lado lado;
    Ponto ponto;
    // A piece of the error log that the faulty run must have written ("" when none).
    const char* erro;
};

constexpr int Entradas = 150;
constexpr int EntradaDaFalha = 120;

std::string Codigo(int i) {
    std::string n = std::to_string(i);
    return "7" + std::string(12 - n.size(), '0') + n;
}

// Entry i of the queue: an update of a bar code the PDV has with old data, a new bar code,
// or the deletion of one the server no longer has.
enum class Tipo { Atualiza, Novo, Apaga };
Tipo TipoDa(int i) {
    return i % 3 == 0 ? Tipo::Atualiza : i % 3 == 1 ? Tipo::Novo : Tipo::Apaga;
}

// The Firebird server or one of the links dies at a chosen point of a 150-entry batch;
// later runs of the service (new processes) must finish the queue with every entry's change
// in the PDV database, and at no moment may an entry have left the queue without it.
class FalhaNoLoteTest : public test::ServicoTeste, public ::testing::WithParamInterface<Falha> {
protected:
    FalhaNoLoteTest() {
        std::filesystem::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=1\r\n");
        SemRefresco(); // the batch is ours
        for (int bloco = 1; bloco <= Entradas; bloco += 30) {
            std::string servidor = "EXECUTE BLOCK AS BEGIN\n", pdv = servidor;
            for (int i = bloco; i < bloco + 30 && i <= Entradas; ++i) {
                const auto tipo = TipoDa(i);
                if (tipo != Tipo::Apaga)
                    servidor += "INSERT INTO BARRAS VALUES ('" + Codigo(i) + "', 77);\n";
                if (tipo != Tipo::Novo)
                    pdv += "INSERT INTO BARRAS VALUES ('" + Codigo(i) + "', 1);\n";
                servidor += test::InsercaoNaFila({"BARRAS", tipo == Tipo::Apaga ? "D" : "I",
                                                  "WHERE BRR_BARRA = '" + Codigo(i) + "'"}) +
                            ";\n";
            }
            ExecutaNoServidor(servidor + "END");
            ExecutaNoPdv(pdv + "END");
        }
    }

    ~FalhaNoLoteTest() override {
        if (!servidor.Ativo())
            servidor.Inicia(); // for the tests that follow
    }

    // Bar code -> product code of the test's bar codes in one database.
    static std::map<std::string, std::string> Barras(const std::string& lista) {
        std::map<std::string, std::string> barras;
        static const std::regex par("(7[0-9]{12})=([0-9]+)");
        for (std::sregex_iterator it(lista.begin(), lista.end(), par), fim; it != fim; ++it)
            barras[(*it)[1]] = (*it)[2];
        return barras;
    }
    std::map<std::string, std::string> BarrasNoPdv() { return Barras(ConsultaPdv(ListaBarras)); }
    std::map<std::string, std::string> BarrasNoServidor() {
        return Barras(ConsultaServidor(ListaBarras));
    }
    std::set<std::string> NaFila() {
        std::set<std::string> codigos;
        const auto lista = Fila();
        static const std::regex codigo("7[0-9]{12}");
        for (std::sregex_iterator it(lista.begin(), lista.end(), codigo), fim; it != fim; ++it)
            codigos.insert(it->str());
        return codigos;
    }

    // No entry has left the queue without its change being in the PDV database.
    void NadaPerdido() {
        const auto fila = NaFila();
        const auto pdv = BarrasNoPdv();
        const auto servidor = BarrasNoServidor();
        for (int i = 1; i <= Entradas; ++i) {
            const auto codigo = Codigo(i);
            if (fila.count(codigo))
                continue;
            auto valor = [&](const auto& barras) -> std::optional<std::string> {
                auto it = barras.find(codigo);
                return it == barras.end() ? std::nullopt : std::optional(it->second);
            };
            EXPECT_EQ(valor(pdv), valor(servidor)) << "entry " << i << " left the queue";
        }
    }

    static constexpr const char* ListaBarras =
        "SELECT COALESCE(LIST(BRR_BARRA || '=' || PRD_CODIGO), '') FROM BARRAS "
        "WHERE BRR_BARRA STARTING WITH '7000'";
};

TEST_P(FalhaNoLoteTest, NadaSePerdeEOsCiclosSeguintesTerminamAFila) {
    const Falha falha = GetParam();
    // The entries whose upsert and queue deletion mark the points of the fault: both are
    // updates (an upsert, then a deletion), not deletions.
    static_assert(EntradaDaFalha % 3 != 2 && 100 % 3 != 2);

    // Both links go through proxies that watch what the service sends and receives. The
    // statements are prepared once per batch, so the points of the fault are found by what
    // an execution carries: the upsert of entry i carries its bar code as a parameter, and
    // the next thing the server link carries after it is the queue deletion of entry i. A
    // commit is the first thing a side sends after the last statement of a block, and its
    // answer the next thing back.
    const bool noCommit = falha.ponto != Ponto::Upsert && falha.ponto != Ponto::AntesDeApagar;
    std::atomic<bool> aconteceu{false}, pdvArmado{false}, servidorArmado{false};
    std::atomic<bool> respostaDoPdv{false}, respostaDoServidor{false};
    std::atomic<bool> cortaPdv{false}, cortaServidor{false};
    // Set by the upsert of entry 100 or of the entry of the fault: the server link's next
    // packet is that entry's queue deletion.
    std::atomic<int> apagamentoDe{0};
    auto golpe = [&](bool noPdv) {
        aconteceu = true;
        switch (falha.lado) {
        case Lado::Servidor:
            servidor.Mata();
            return Acao::Corta;
        case Lado::ConexaoPdv:
            if (noPdv)
                return Acao::Corta;
            cortaPdv = true; // whatever the PDV link carries next
            return Acao::Repassa;
        case Lado::ConexaoServidor:
            if (!noPdv)
                return Acao::Corta;
            cortaServidor = true;
            return Acao::Repassa;
        }
        return Acao::Repassa;
    };
    test::ProxyTcp proxyPdv(servidor.Porta(), 0, [&](Sentido sentido, std::string_view dados) {
        if (sentido == Sentido::DoServidor)
            return respostaDoPdv.exchange(false) ? golpe(true) : Acao::Repassa;
        if (cortaPdv.exchange(false))
            return Acao::Corta;
        if (aconteceu)
            return Acao::Repassa;
        for (int entrada : {100, EntradaDaFalha})
            if (dados.find(Codigo(entrada)) != std::string_view::npos) {
                if (entrada == EntradaDaFalha && falha.ponto == Ponto::Upsert)
                    return golpe(true);
                apagamentoDe = entrada;
            }
        if (pdvArmado.exchange(false)) { // the PDV commit of the block
            if (falha.ponto == Ponto::CommitDoPdv)
                return golpe(true);
            if (falha.ponto == Ponto::RespostaDoCommitDoPdv)
                respostaDoPdv = true;
            else
                servidorArmado = true;
        }
        return Acao::Repassa;
    });
    test::ProxyTcp proxyServidor(servidor.Porta(), 0, [&](Sentido sentido, std::string_view) {
        if (sentido == Sentido::DoServidor)
            return respostaDoServidor.exchange(false) ? golpe(false) : Acao::Repassa;
        if (cortaServidor.exchange(false))
            return Acao::Corta;
        if (aconteceu)
            return Acao::Repassa;
        if (const int entrada = apagamentoDe.exchange(0)) {
            if (falha.ponto == Ponto::AntesDeApagar && entrada == EntradaDaFalha)
                return golpe(false);
            if (noCommit && entrada == 100)
                pdvArmado = true;
            return Acao::Repassa;
        }
        if (servidorArmado.exchange(false)) { // the commit of the block's queue deletions
            if (falha.ponto == Ponto::CommitDaFila)
                return golpe(false);
            respostaDoServidor = true;
        }
        return Acao::Repassa;
    });
    GravaSysemp(proxyServidor.Porta(), bancoServidor.string(), proxyPdv.Porta());

    std::string falhaDaExecucao; // the run ends by its failure
    try {
        servico->ExecutaUmaVez();
    } catch (const std::exception& e) {
        falhaDaExecucao = e.what();
    }
    ASSERT_TRUE(aconteceu) << "the batch never reached the point of the fault: " << falhaDaExecucao
                           << "\n"
                           << Erros();
    EXPECT_NE(falhaDaExecucao, "");
    if (!servidor.Ativo())
        servidor.Inicia();
    NadaPerdido();
    if (*falha.erro) {
        EXPECT_NE(Erros().find(falha.erro), std::string::npos) << Erros();
    }
    // Some entries of the interrupted block are still queued.
    EXPECT_GE(NaFila().size(), std::size_t{Entradas - EntradaDaFalha});

    for (int vez = 0; vez < 3 && !NaFila().empty(); ++vez) {
        NovoProcesso();
        servico->ExecutaUmaVez();
        NadaPerdido();
    }
    EXPECT_TRUE(NaFila().empty());
    EXPECT_EQ(BarrasNoPdv(), BarrasNoServidor());
}

INSTANTIATE_TEST_SUITE_P(
    Pontos, FalhaNoLoteTest,
    ::testing::Values(
        Falha{"ServidorMortoNoUpsert", Lado::Servidor, Ponto::Upsert,
              "\r\nIncluindo WHERE BRR_BARRA = '7000000000120'\r\n"},
        Falha{"ServidorMortoAntesDeApagarDaFila", Lado::Servidor, Ponto::AntesDeApagar,
              "\r\nApagando Exporta Paf\r\n"},
        Falha{"ServidorMortoNoCommitDoPdv", Lado::Servidor, Ponto::CommitDoPdv, ""},
        Falha{"ServidorMortoNoCommitDaFila", Lado::Servidor, Ponto::CommitDaFila, ""},
        Falha{"PdvCaiNoUpsert", Lado::ConexaoPdv, Ponto::Upsert,
              "\r\nIncluindo WHERE BRR_BARRA = '7000000000120'\r\n"},
        Falha{"PdvCaiDepoisDoUpsert", Lado::ConexaoPdv, Ponto::AntesDeApagar,
              "\r\nIncluindo WHERE BRR_BARRA = '7000000000121'\r\n"},
        Falha{"PdvCaiNoCommit", Lado::ConexaoPdv, Ponto::CommitDoPdv, ""},
        Falha{"PdvCaiDepoisDoCommit", Lado::ConexaoPdv, Ponto::CommitDaFila,
              "\r\nApagando WHERE BRR_BARRA = '7000000000101'\r\n"},
        Falha{"ServidorCaiAntesDeApagarDaFila", Lado::ConexaoServidor, Ponto::AntesDeApagar,
              "\r\nApagando Exporta Paf\r\n"},
        Falha{"ServidorCaiNoCommitDaFila", Lado::ConexaoServidor, Ponto::CommitDaFila, ""},
        Falha{"ServidorMortoAntesDaRespostaDoCommitDoPdv", Lado::Servidor,
              Ponto::RespostaDoCommitDoPdv, ""},
        Falha{"PdvPerdeARespostaDoCommit", Lado::ConexaoPdv, Ponto::RespostaDoCommitDoPdv, ""},
        Falha{"ServidorPerdeARespostaDoCommitDaFila", Lado::ConexaoServidor,
              Ponto::RespostaDoCommitDaFila, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
} // namespace replicorda
