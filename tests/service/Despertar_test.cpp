#include "ConexaoTeste.h"
#include "Espera.h"
#include "ProxyTcp.h"
#include "ServicoTeste.h"
#include "db/Eventos.h"
#include "platform/ControladorServico.h"
#include "service/Despertar.h"
#include "service/estado/AvaliacaoEstado.h"
#include "service/estado/EstadoCiclo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t PausaLonga = 300000;
constexpr std::uint32_t PausaIni = 7000;

// Whole cycles of the main loop against the private server, whose head-office database holds
// the wake-up, with the fake clock for the service's waits. The station is register 3 of
// branch 1; its INI pause is 7 seconds.
class DespertarTest : public test::ServicoTeste {
protected:
    explicit DespertarTest(bool instalar = true) {
        fs::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        test::GravaBytes(
            pasta / "CAIXA01.ini",
            "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=7\r\nLog Atividades=1\r\n");
        if (instalar)
            servidor.ExecutaScript(bancoServidor, ScriptInstalaDespertar());
    }

    void NovoServico() {
        NovoProcesso();
        servico->DefineControlador(controlador);
    }

    // A bar code on the server, queued for `caixa` of branch 1 in a transaction of its own.
    void EnfileiraBarra(const std::string& codigo, int caixa = 3) {
        ExecutaNoServidor("EXECUTE BLOCK AS BEGIN INSERT INTO BARRAS VALUES ('" + codigo +
                          "', 77); " +
                          test::InsercaoNaFila({.tabela = "BARRAS",
                                                .operacao = "I",
                                                .clausula = "WHERE BRR_BARRA = '" + codigo + "'",
                                                .caixa = caixa}) +
                          "; END");
    }
    bool NoPdv(const std::string& codigo) {
        return ConsultaPdv("SELECT COUNT(*) FROM BARRAS WHERE BRR_BARRA = '" + codigo + "'") == "1";
    }
    // Waits on the real clock for the event attachment's thread to wake the paused station.
    bool Acordou() {
        return test::EsperaAte([&] { return relogio->outroAviso && relogio->outroAviso->Dado(); },
                               20s, 10ms);
    }
    SituacaoDespertar Situacao() {
        auto estado = LeEstado(ArquivoEstado(pasta.Caminho(), "CAIXA01"));
        EXPECT_TRUE(estado && estado->despertar);
        return estado && estado->despertar ? *estado->despertar : SituacaoDespertar{};
    }
    // The wake-up's line of `replicorda --status`.
    std::string LinhaStatus() {
        const auto estado = LeEstado(ArquivoEstado(pasta.Caminho(), "CAIXA01"));
        const std::string texto = TextoEstado(Avaliacao{}, estado, std::nullopt);
        const auto inicio = texto.find("Wake-up by the head office: ");
        if (inicio == std::string::npos)
            return "";
        return texto.substr(inicio, texto.find('\n', inicio) - inicio);
    }
    int Linhas(const std::string& linha) {
        auto a = Atividades();
        return static_cast<int>(std::count(a.begin(), a.end(), linha));
    }

    class Relatorio : public platform::RelatorioEstado {
        void Informa(platform::EstadoServico) override {}
    } relatorio;
    platform::ControladorServico controlador{relatorio};
};

TEST(ScriptDespertarTest, ComandoImprimeOsScripts) {
    std::ostringstream instala, remove, nada;
    EXPECT_EQ(ComandoScriptDespertar({"--wakeup-sql"}, instala), 0);
    EXPECT_EQ(instala.str(), ScriptInstalaDespertar());
    EXPECT_EQ(ComandoScriptDespertar({"--wakeup-sql", "--remove"}, remove), 0);
    EXPECT_EQ(remove.str(), ScriptRemoveDespertar());
    EXPECT_EQ(ComandoScriptDespertar({"--wakeup-sql", "--other"}, nada), std::nullopt);
    EXPECT_EQ(ComandoScriptDespertar({"--wakeup-sql", "--remove", "x"}, nada), std::nullopt);
    EXPECT_EQ(nada.str(), "");
    EXPECT_EQ(NomeEventoDespertar(1, 3), "REPLICORDA_1_3");
}

class ScriptsTest : public DespertarTest {
protected:
    ScriptsTest() : DespertarTest(false) {}
    std::string Gatilhos() {
        return ConsultaServidor("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = "
                                "'REPLICORDA_DESPERTA' AND RDB$RELATION_NAME = 'EXPORTAPAF'");
    }
};

// Each script runs twice through isql on the head-office schema; the trigger is there after
// installing and gone after removing, also when removing finds nothing.
TEST_F(ScriptsTest, InstalarERemoverDuasVezes) {
    servidor.ExecutaScript(bancoServidor, ScriptRemoveDespertar());
    EXPECT_EQ(Gatilhos(), "0");
    for (int i = 0; i < 2; ++i) {
        servidor.ExecutaScript(bancoServidor, ScriptInstalaDespertar());
        EXPECT_EQ(Gatilhos(), "1");
    }
    // The installed trigger leaves inserts as they were.
    EnfileiraBarra("7000000000001");
    EXPECT_EQ(Fila("TRIM(EXP_TABELA)"), "BARRAS");
    for (int i = 0; i < 2; ++i) {
        servidor.ExecutaScript(bancoServidor, ScriptRemoveDespertar());
        EXPECT_EQ(Gatilhos(), "0");
    }
}

// An entry queued for the register while the station sleeps its long pause wakes it: the
// pause ends at once, the next cycle applies the entry, after a random delay of at most the
// spread.
TEST_F(DespertarTest, UmaEntradaAcordaAEstacao) {
    configuracao.espalharDespertarMs = 1000;
    NovoServico();
    int pausas = 0;
    bool acordou = false;
    SituacaoDespertar viva;
    std::string linha;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms != PausaLonga)
            return;
        if (++pausas == 1) {
            viva = Situacao();
            linha = LinhaStatus();
            EnfileiraBarra("7000000000001");
            acordou = Acordou();
        } else {
            controlador.Posta(platform::Controle::Parar);
        }
    };
    servico->LacoPrincipal();
    ASSERT_TRUE(acordou);
    ASSERT_EQ(relogio->esperas.size(), 4u);
    EXPECT_EQ(relogio->esperas[1], PausaLonga);
    EXPECT_LE(relogio->esperas[2], 1000u); // the spread
    EXPECT_EQ(relogio->esperas[3], PausaLonga);
    // The event ended the first pause, the stop the second.
    EXPECT_EQ(relogio->cortadas, (std::vector<std::uint32_t>{PausaLonga, PausaLonga}));
    EXPECT_EQ(servico->CiclosExecutados(), 2);
    EXPECT_TRUE(NoPdv("7000000000001"));
    EXPECT_EQ(viva.estado, EstadoDespertar::Ativo);
    EXPECT_EQ(viva.pausaSegundos, 300);
    EXPECT_EQ(linha, "Wake-up by the head office: live (the pause is 300 s, ended at once by an "
                     "entry for this register)");
    EXPECT_EQ(Linhas("Despertar Pelo Servidor Ativo"), 1);
}

// Neither the station's own parameter refresh (queued in every cycle) nor an entry for
// another register wakes it; the other register's station hears its own.
TEST_F(DespertarTest, NemASiMesmaNemPorOutroCaixa) {
    NovoServico();
    std::atomic<int> outroCaixa{0};
    db::Eventos outro(
        servidor.Endereco(bancoServidor.string()), servidor.Login("ZAVRE"),
        NomeEventoDespertar(1, 4), [&] { ++outroCaixa; }, [] {});
    bool ouviu = false, acordou = true;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms != PausaLonga)
            return;
        // The refresh was committed before the pause; the other register's entry after it:
        // once that is heard, an event of the refresh would have been heard too.
        EnfileiraBarra("7000000000002", 4);
        ouviu = test::EsperaAte([&] { return outroCaixa > 0; }, 20s, 10ms);
        acordou = relogio->outroAviso->Dado();
        controlador.Posta(platform::Controle::Parar);
    };
    servico->LacoPrincipal();
    ASSERT_TRUE(ouviu);
    EXPECT_FALSE(acordou);
    EXPECT_EQ(outroCaixa, 1);
    EXPECT_EQ(relogio->esperas, (std::vector<std::uint32_t>{0, PausaLonga}));
    EXPECT_EQ(Fila("TRIM(EXP_TABELA) || EXP_CAIXA"), "BARRAS4");
    // The refresh was queued and applied as always.
    EXPECT_EQ(Linhas("Gerando Parâmetros"), 1);
}

// An entry committed while the cycle runs, after it read the queue, ends the next pause at
// once: the event heard during the cycle is not lost.
TEST_F(DespertarTest, EntradaDuranteOCicloAcordaNaPausaSeguinte) {
    std::atomic<bool> enfileirada{false};
    test::ProxyTcp proxy(
        servidor.Porta(), 0, [&](test::ProxyTcp::Sentido sentido, std::string_view dados) {
            if (sentido == test::ProxyTcp::Sentido::DoCliente &&
                dados.find("DELETE FROM EXPORTAPAF") != dados.npos && !enfileirada.exchange(true))
                EnfileiraBarra("7000000000003");
            return test::ProxyTcp::Acao::Repassa;
        });
    GravaSysemp(proxy.Porta(), bancoServidor.string());
    NovoServico();
    int pausas = 0;
    bool acordou = false, aplicadaNoPrimeiro = true;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms != PausaLonga)
            return;
        if (++pausas == 1) {
            aplicadaNoPrimeiro = NoPdv("7000000000003");
            acordou = Acordou();
        } else {
            controlador.Posta(platform::Controle::Parar);
        }
    };
    servico->LacoPrincipal();
    ASSERT_TRUE(enfileirada);
    EXPECT_FALSE(aplicadaNoPrimeiro);
    EXPECT_TRUE(acordou);
    EXPECT_EQ(relogio->esperas, (std::vector<std::uint32_t>{0, PausaLonga, PausaLonga}));
    EXPECT_EQ(relogio->cortadas, (std::vector<std::uint32_t>{PausaLonga, PausaLonga}));
    EXPECT_TRUE(NoPdv("7000000000003"));
}

// The event attachment cut off in the long pause: the pause ends, the next one is the INI
// file's and the record says since when; once the retry delay has passed on the clock, the
// next cycle attaches again and the long pause is back.
TEST_F(DespertarTest, PerdaVoltaAPausaDoIniETentaDeNovo) {
    test::ProxyTcp proxy(servidor.Porta(), 0);
    GravaSysemp(proxy.Porta(), bancoServidor.string());
    NovoServico();
    int pausas = 0;
    bool acordou = false;
    SituacaoDespertar perdida;
    std::string linha;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms == 0)
            return;
        ++pausas;
        if (pausas == 1) {
            proxy.CortaTodas();
            acordou = Acordou();
        } else if (pausas == 2) {
            perdida = Situacao();
            linha = LinhaStatus();
            relogio->agora.segundo += 10; // past the first retry delay
        } else {
            controlador.Posta(platform::Controle::Parar);
        }
    };
    servico->LacoPrincipal();
    EXPECT_TRUE(acordou);
    EXPECT_EQ(relogio->esperas, (std::vector<std::uint32_t>{0, PausaLonga, PausaIni, PausaLonga}));
    EXPECT_EQ(perdida.estado, EstadoDespertar::Perdido);
    ASSERT_TRUE(perdida.perdidoDesde);
    EXPECT_EQ(TextoDataHora(*perdida.perdidoDesde), "2019-03-15T09:05:07");
    EXPECT_EQ(linha.rfind("Wake-up by the head office: not live: the event attachment was lost "
                          "since 2019-03-15 09:05:07",
                          0),
              0u)
        << linha;
    EXPECT_EQ(Situacao().estado, EstadoDespertar::Ativo);
    EXPECT_EQ(Linhas("Despertar Pelo Servidor Inativo - Conexão de Eventos Perdida"), 1);
    EXPECT_EQ(Linhas("Despertar Pelo Servidor Ativo"), 2);
}

// A stop given while the station waits ends the wait at once and no cycle follows: in the
// long pause, and in the random spread after a wake-up (a minute long here).
TEST_F(DespertarTest, AParadaEncerraAEsperaJa) {
    struct Caso {
        const char* nome;
        bool acordar; // an entry wakes the station first; the stop comes in the spread
    } casos[] = {{"pausaLonga", false}, {"espalhamento", true}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        configuracao.espalharDespertarMs = 60000;
        NovoProcesso();
        platform::ControladorServico novo(relatorio);
        servico->DefineControlador(novo);
        bool acordou = false, eventoNaEspera = false;
        std::uint32_t parada = 0; // the wait the stop was given in
        relogio->aoAguardar = [&](std::uint32_t ms) {
            if (ms == PausaLonga && caso.acordar && !acordou) {
                EnfileiraBarra("7000000000004");
                acordou = Acordou();
            } else if (ms == PausaLonga || acordou) {
                // Nothing but the stop is to end this wait.
                eventoNaEspera = relogio->outroAviso && relogio->outroAviso->Dado();
                parada = ms;
                novo.Posta(platform::Controle::Parar);
            }
        };
        servico->LacoPrincipal();
        EXPECT_EQ(acordou, caso.acordar);
        EXPECT_FALSE(eventoNaEspera);
        std::vector<std::uint32_t> cortadas{PausaLonga};
        if (caso.acordar) {
            EXPECT_LE(parada, 60000u); // the spread
            cortadas.push_back(parada);
        } else {
            EXPECT_EQ(parada, PausaLonga);
        }
        ASSERT_FALSE(relogio->esperas.empty());
        EXPECT_EQ(relogio->esperas.front(), 0u);
        EXPECT_EQ(std::vector(relogio->esperas.begin() + 1, relogio->esperas.end()), cortadas);
        // Each of the station's waits was cut short, the last by the stop: none ran its
        // length, and no cycle followed the stop.
        EXPECT_EQ(relogio->cortadas, cortadas);
        EXPECT_EQ(servico->CiclosExecutados(), 1);
    }
}

// Without the trigger on the head office, or with the wake-up turned off, the pause is the
// INI file's and the record says why.
TEST_F(ScriptsTest, SemGatilhoOuDesligadoAPausaEhADoIni) {
    struct Caso {
        bool instalado;
        std::int32_t pausa;
        EstadoDespertar estado;
        const char* linha; // logged once, or nothing
        const char* status;
    } casos[] = {
        {false, 300, EstadoDespertar::NaoInstalado, nullptr,
         "Wake-up by the head office: not live: not installed on the head office (replicorda "
         "--wakeup-sql)"},
        {true, 0, EstadoDespertar::Desligado, "Despertar Pelo Servidor Desligado",
         "Wake-up by the head office: off (REPLICORDA_PAUSA_DESPERTAR is 0)"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.pausa);
        if (caso.instalado)
            servidor.ExecutaScript(bancoServidor, ScriptInstalaDespertar());
        configuracao.pausaDespertarSegundos = caso.pausa;
        NovoProcesso();
        platform::ControladorServico novo(relatorio);
        servico->DefineControlador(novo);
        relogio->aoAguardar = [&](std::uint32_t ms) {
            if (ms != 0)
                novo.Posta(platform::Controle::Parar);
        };
        servico->LacoPrincipal();
        EXPECT_EQ(relogio->esperas, (std::vector<std::uint32_t>{0, PausaIni}));
        EXPECT_EQ(Situacao().estado, caso.estado);
        EXPECT_EQ(LinhaStatus(), caso.status);
        if (caso.linha) {
            EXPECT_EQ(Linhas(caso.linha), 1);
        }
    }
}

} // namespace
} // namespace replicorda
