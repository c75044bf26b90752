/*
 * Runs the service loop against a fake clock and compares what it reports with exact lists of
 * events. During a wait the clock calls a hook, which notes the wait and may post a control to the
 * controller, whose state reports land in the same list. Tests that let the service pause run it
 * on a second thread, since a paused service stays blocked until another control comes. The
 * remaining tests cover the real clock's waits, the announcement of a stop and the parsing of the
 * command line switches.
 */
#include "Espera.h"
#include "Falsos.h"
#include "ServicoSemBanco.h"
#include "platform/Comutadores.h"
#include "platform/HospedeServico.h"
#include "service/Principal.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <thread>

namespace replicorda::platform {
namespace {

namespace fs = std::filesystem;

// Everything that happens, in order: status reports and waits.
class Historico : public RelatorioEstado {
public:
    // State names go into the list that also takes the waits, so a test can check their relative
    // order.
    void Informa(EstadoServico estado) override { Anota(NomeEstado(estado)); }
    void Anota(const std::string& evento) {
        std::lock_guard trava(mutex_);
        eventos_.push_back(evento);
    }
    // Returns a copy made under the lock, so iterators taken from it stay valid even if another
    // event is added.
    std::vector<std::string> Eventos() {
        std::lock_guard trava(mutex_);
        return eventos_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> eventos_;
};

// Needs no lock: the tests read the entries only after the run has returned.
class RegistroFalso : public RegistroSistema {
public:
    void Erro(const std::string& origem, const std::string& texto) override {
        entradas.push_back(origem + ": " + texto);
    }
    std::vector<std::string> entradas;
};

class LacoTest : public ::testing::Test {
protected:
    LacoTest() {
        fs::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        auto m = std::make_unique<test::MaquinaFalsa>();
        m->executavel = pasta / "replicorda";
        auto r = std::make_unique<test::RelogioFalso>();
        // The clock is moved into the service below, which leaves r null, so the raw pointer has
        // to be taken first.
        relogio = r.get();
        // The wait is noted before the test's own step runs, so reports caused by a control posted
        // there come after "wait N" in the list.
        relogio->aoAguardar = [this](std::uint32_t ms) {
            historico.Anota("wait " + std::to_string(ms));
            if (duranteEspera)
                duranteEspera();
        };
        servico = std::make_unique<test::ServicoSemBanco>(
            TTavReplicorda::Plataforma{std::move(m), std::move(r)});
        servico->DefineControlador(controlador);
    }

    // Runs the service as the host does, on a worker thread.
    int Executa() {
        // Blocks until the service has stopped and gives the exit code: 0 after an ordinary stop,
        // 1 when the handler fails.
        return ExecutaServico(controlador, registro, "TavReplicorda",
                              [this] { servico->ServiceExecute(); });
    }

    // Polls every 10 ms for up to 5 s; the assertion then reads the state again, so a timeout
    // shows as a failure. A state left again between two polls can be missed. Pausado suits this
    // because it lasts until the next control.
    void EsperaEstado(EstadoServico estado) {
        test::EsperaAte([&] { return controlador.Estado() == estado; }, std::chrono::seconds(5),
                        std::chrono::milliseconds(10));
        ASSERT_EQ(controlador.Estado(), estado);
    }

    test::PastaTemporaria pasta;
    test::RelogioFalso* relogio;
    Historico historico;
    RegistroFalso registro;
    // Members are destroyed in reverse order, so the declaration order matters: the controller
    // refers to historico, and the service, declared last, goes away before both.
    ControladorServico controlador{historico};
    std::function<void()> duranteEspera;
    std::unique_ptr<TTavReplicorda> servico;
};

// A stop posted during the start delay or the pause cuts that wait short and ends the loop
// at once: no further cycle starts.
TEST_F(LacoTest, ParadaCortaOAtrasoEAPausa) {
    // In "pausa", wait 1 is the start delay of 0, one cycle runs, and the stop comes in wait 2,
    // the pause of 5000, so ciclos is 1. In "atraso" the stop comes in wait 1, before any cycle.
    struct Caso {
        const char* nome;
        const char* ini;       // the station INI file
        int espera;            // the wait during which the stop comes (1: the start delay)
        int ciclos;            // cycles run before the stop
        std::uint32_t cortada; // the wait cut short
    } casos[] = {
        {"atraso", "[Replicorda]\r\nSegundos Atrazo=3000\r\n", 1, 0, 3000},
        {"pausa", "[Replicorda]\r\nSegundos Atrazo=0\r\n", 2, 1, 5000},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        test::GravaBytes(pasta / "CAIXA01.ini", c.ini);
        Historico historicoDoCaso;
        // The previous case's controller has already been stopped, so each case gets its own, with
        // an empty history.
        ControladorServico controladorDoCaso{historicoDoCaso};
        servico->DefineControlador(controladorDoCaso);
        relogio->esperas.clear();
        relogio->cortadas.clear();
        // Both cases share one service and its count runs on, so only the difference belongs to
        // this case.
        const int ciclosAntes = servico->CiclosExecutados();
        int esperas = 0;
        // Replaces the fixture's hook, which would write to historico instead of this case's list.
        relogio->aoAguardar = [&](std::uint32_t ms) {
            historicoDoCaso.Anota("wait " + std::to_string(ms));
            if (++esperas == c.espera)
                controladorDoCaso.Posta(Controle::Parar);
        };
        EXPECT_EQ(ExecutaServico(controladorDoCaso, registro, "TavReplicorda",
                                 [this] { servico->ServiceExecute(); }),
                  0);
        EXPECT_EQ(servico->CiclosExecutados() - ciclosAntes, c.ciclos);
        EXPECT_EQ(relogio->cortadas, std::vector<std::uint32_t>{c.cortada});
        auto eventos = historicoDoCaso.Eventos();
        // Only the tail is compared, as the events before it differ between the cases. For
        // "atraso" it is "wait 3000", "stop pending", "stopped": nothing comes between the cut
        // wait and the stop.
        EXPECT_EQ(std::vector<std::string>(eventos.end() - 3, eventos.end()),
                  (std::vector<std::string>{"wait " + std::to_string(c.cortada), "stop pending",
                                            "stopped"}));
    }
    EXPECT_TRUE(registro.entradas.empty());
}

// The pause as before: the stop that cuts it short is reported once the wait has returned.
TEST_F(LacoTest, ParadaDuranteAPausaValeQuandoElaAcaba) {
    int esperas = 0;
    duranteEspera = [&] {
        if (++esperas == 2) // the first pause (the first wait is the start delay)
            controlador.Posta(Controle::Parar);
    };
    EXPECT_EQ(Executa(), 0);
    EXPECT_EQ(servico->CiclosExecutados(), 1);
    // This test writes no INI file, and the start delay comes out as 0. The single "wait 5000"
    // shows that no second pause began after the stop.
    EXPECT_EQ(historico.Eventos(),
              (std::vector<std::string>{"start pending", "start pending", "running", "wait 0",
                                        "wait 5000", "stop pending", "stopped"}));
    EXPECT_EQ(relogio->cortadas, std::vector<std::uint32_t>{5000});
    EXPECT_TRUE(registro.entradas.empty());
}

// The real clock's wait ends on the announcement, whether it came before or during the wait.
TEST(RelogioTest, EsperaTerminaComOAviso) {
    auto relogio = CriaRelogioSistema();
    Aviso dado;
    dado.Da();
    // UINT32_MAX - 1 ms is nearly 50 days, so a prompt return can only come from the announcement;
    // a missed one would hang the test.
    EXPECT_TRUE(relogio->AguardaOuAviso(UINT32_MAX - 1, dado));
    Aviso aviso;
    EXPECT_FALSE(relogio->AguardaOuAviso(0, aviso));
    std::thread outro([&] { aviso.Da(); });
    EXPECT_TRUE(relogio->AguardaOuAviso(UINT32_MAX - 1, aviso));
    outro.join();
}

// A wait for either of two signals (a stop, a wake-up) ends on whichever comes, before or
// during the wait; a wake-up taken back no longer ends the next one.
TEST(RelogioTest, EsperaTerminaComUmDeDoisAvisos) {
    auto relogio = CriaRelogioSistema();
    for (int qual = 0; qual < 2; ++qual) {
        Aviso parada, despertar;
        // The first round gives the stop and the second the wake-up, so both argument positions
        // are tried.
        Aviso& dado = qual == 0 ? parada : despertar;
        EXPECT_FALSE(relogio->AguardaOuAvisos(0, parada, despertar));
        dado.Da();
        EXPECT_TRUE(relogio->AguardaOuAvisos(UINT32_MAX - 1, parada, despertar));
        // The wait did not use up the announcement: it is still there to take back. Retira gives
        // true when it removed one and false when there was none.
        EXPECT_TRUE(dado.Retira());
        EXPECT_FALSE(dado.Retira());
        EXPECT_FALSE(relogio->AguardaOuAvisos(0, parada, despertar));
        std::thread outro([&] { dado.Da(); });
        EXPECT_TRUE(relogio->AguardaOuAvisos(UINT32_MAX - 1, parada, despertar));
        outro.join();
    }
}

// The announcement comes with the stop or shutdown as it is posted, before the worker
// handles the request; a pause or a continue does not give it.
TEST(ControladorTest, ParadaAnunciadaAoSerPostada) {
    struct RelatorioNulo : RelatorioEstado {
        void Informa(EstadoServico) override {}
    } relatorio;
    for (auto [controle, anuncia] :
         {std::pair{Controle::Parar, true}, std::pair{Controle::Desligar, true},
          std::pair{Controle::Pausar, false}, std::pair{Controle::Continuar, false},
          std::pair{Controle::Interrogar, false}}) {
        // Nothing runs the service here, so the announcement can only come from Posta itself, and
        // Terminado stays false even for a stop.
        ControladorServico controlador(relatorio);
        controlador.Posta(controle);
        EXPECT_EQ(controlador.ParadaSolicitada().Dado(), anuncia);
        EXPECT_FALSE(controlador.Terminado());
    }
}

TEST_F(LacoTest, DesligarTambemPara) {
    // Posted before the run starts, the shutdown is kept until the service looks at its requests,
    // so no cycle runs.
    controlador.Posta(Controle::Desligar);
    EXPECT_EQ(Executa(), 0);
    EXPECT_EQ(servico->CiclosExecutados(), 0);
    EXPECT_TRUE(controlador.Terminado());
}

TEST_F(LacoTest, ParadaComOServicoPausadoAcordaEEncerra) {
    int esperas = 0;
    duranteEspera = [&] {
        if (++esperas == 2)
            controlador.Posta(Controle::Pausar);
    };
    // The pause is posted in the second wait, after the first cycle, and then blocks the worker;
    // this thread has to send the stop that wakes it.
    std::thread servicoEmExecucao([&] { EXPECT_EQ(Executa(), 0); });
    EsperaEstado(EstadoServico::Pausado);
    controlador.Posta(Controle::Parar);
    servicoEmExecucao.join();
    EXPECT_EQ(servico->CiclosExecutados(), 1);
    auto eventos = historico.Eventos();
    // The paused service must go straight to "stop pending", with no "running" in between.
    std::vector<std::string> fim(eventos.end() - 4, eventos.end());
    EXPECT_EQ(fim,
              (std::vector<std::string>{"pause pending", "paused", "stop pending", "stopped"}));
}

TEST_F(LacoTest, PausaEContinuacao) {
    int esperas = 0;
    // Wait 1 is the start delay, wait 2 the pause after the first cycle and wait 3 the pause after
    // the second, which is why two cycles are expected at the end.
    duranteEspera = [&] {
        ++esperas;
        if (esperas == 2)
            controlador.Posta(Controle::Pausar);
        if (esperas == 3) {
            controlador.Posta(Controle::Interrogar);
            controlador.Posta(Controle::Parar);
        }
    };
    std::thread servicoEmExecucao([&] { EXPECT_EQ(Executa(), 0); });
    EsperaEstado(EstadoServico::Pausado);
    EXPECT_EQ(servico->CiclosExecutados(), 1);
    controlador.Posta(Controle::Continuar);
    servicoEmExecucao.join();
    EXPECT_EQ(servico->CiclosExecutados(), 2);
    // The "running" after the second "wait 5000" is the answer to Interrogar, which repeats the
    // current state; the stop posted after it is handled next.
    EXPECT_EQ(
        historico.Eventos(),
        (std::vector<std::string>{"start pending", "start pending", "running", "wait 0",
                                  "wait 5000", "pause pending", "paused", "continue pending",
                                  "running", "wait 5000", "running", "stop pending", "stopped"}));
}

TEST_F(LacoTest, PausaDepoisDaParadaNaoSegura) {
    controlador.Posta(Controle::Parar);
    // Were this pause to take hold, Executa would block the test's own thread, with no other
    // thread left to wake the service.
    controlador.Posta(Controle::Pausar);
    EXPECT_EQ(Executa(), 0);
    EXPECT_EQ(historico.Eventos().back(), "stopped");
}

TEST_F(LacoTest, FalhaDeixaUmaEntradaEOEstadoParado) {
    controlador.Posta(Controle::Pausar);         // waiting when the handler fails: not handled
    // A folder in the file's place makes the write fail even for root, whom file permissions would
    // not stop.
    fs::create_directory(pasta / "CAIXA01.ini"); // the station INI file cannot be written
    EXPECT_EQ(Executa(), 1);
    ASSERT_EQ(registro.entradas.size(), 1u);
    EXPECT_EQ(registro.entradas[0],
              "TavReplicorda: Service failed on execute: Unable to write to " +
                  (pasta / "CAIXA01.ini").string());
    EXPECT_EQ(historico.Eventos().back(), "stopped");
    EXPECT_EQ(servico->CiclosExecutados(), 0);
}

TEST(ComutadoresTest, LinhasDeComando) {
    // A switch is one "/" or one "-" followed by the whole word, in either letter case. So
    // "--install", "/installer" and a bare "install" set nothing, and unknown arguments such as
    // "x" are skipped. With both "/install" and "/uninstall" both flags come out true; parsing
    // does not choose between them.
    struct {
        std::vector<std::string> argumentos;
        bool instalar, desinstalar, silencioso;
    } casos[] = {
        {{"/install"}, true, false, false},
        {{"-INSTALL"}, true, false, false},
        {{"/Install"}, true, false, false},
        {{"/install", "/silent"}, true, false, true},
        {{"/SILENT", "-install"}, true, false, true},
        {{"-UNINSTALL"}, false, true, false},
        {{"/install", "/uninstall"}, true, true, false},
        {{"x", "/uninstall", "y"}, false, true, false},
        {{"--install"}, false, false, false},
        {{"/installer"}, false, false, false},
        {{"install"}, false, false, false},
        {{"/"}, false, false, false},
        {{"-silent"}, false, false, true},
        {{}, false, false, false},
        {{"--console"}, false, false, false},
    };
    for (const auto& c : casos) {
        auto r = AnalisaComutadores(c.argumentos);
        std::string linha;
        for (const auto& a : c.argumentos)
            linha += a + " ";
        EXPECT_EQ(r.instalar, c.instalar) << linha;
        EXPECT_EQ(r.desinstalar, c.desinstalar) << linha;
        EXPECT_EQ(r.silencioso, c.silencioso) << linha;
    }
}

} // namespace
} // namespace replicorda::platform
