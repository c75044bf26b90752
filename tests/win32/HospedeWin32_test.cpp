// The Windows service host's pieces that Wine's service manager cannot show: the control
// routine (Wine sends no shutdown), the statuses reported, the event-log entry (Wine keeps
// none) and a failure that escapes the service's main routine.

#include "platform/ControladorServico.h"
#include "platform/win32/Servico_win32.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace replicorda {
namespace {

using namespace platform;

class RelatorioGravado : public RelatorioEstado {
public:
    void Informa(EstadoServico estado) override { estados.push_back(estado); }
    std::vector<EstadoServico> estados;
};

class RegistroGravado : public RegistroSistema {
public:
    void Erro(const std::string& origem, const std::string& texto) override {
        entradas.push_back({origem, texto});
    }
    std::vector<std::pair<std::string, std::string>> entradas;
};

// Each code posted through the control routine, as the worker then handles it.
TEST(RepassaControleTest, CadaCodigoViraSeuPedido) {
    using E = EstadoServico;
    struct Caso {
        DWORD codigo;
        std::vector<E> estados; // reported while the worker handles it, after running
        bool terminado;
    };
    const Caso casos[] = {
        {SERVICE_CONTROL_STOP, {E::ParadaPendente}, true},
        {SERVICE_CONTROL_SHUTDOWN, {E::ParadaPendente}, true},
        {SERVICE_CONTROL_INTERROGATE, {E::Executando}, false},
        {SERVICE_CONTROL_CONTINUE, {E::ContinuacaoPendente, E::Executando}, false},
    };
    for (const auto& caso : casos) {
        RelatorioGravado relatorio;
        ControladorServico controlador(relatorio);
        controlador.Informa(E::Executando);
        win32::DestinoControles contexto;
        contexto.Define(&controlador);
        EXPECT_EQ(win32::RepassaControle(caso.codigo, 0, nullptr, &contexto), DWORD{NO_ERROR});
        controlador.TrataPedidos();
        std::vector<E> esperados{E::Executando};
        esperados.insert(esperados.end(), caso.estados.begin(), caso.estados.end());
        EXPECT_EQ(relatorio.estados, esperados) << caso.codigo;
        EXPECT_EQ(controlador.Terminado(), caso.terminado) << caso.codigo;
    }
}

// A pause holds the worker until the next request; the continue posted before lets it go.
TEST(RepassaControleTest, PausaSeguraAteOProximoPedido) {
    using E = EstadoServico;
    RelatorioGravado relatorio;
    ControladorServico controlador(relatorio);
    controlador.Informa(E::Executando);
    win32::DestinoControles contexto;
    contexto.Define(&controlador);
    EXPECT_EQ(win32::RepassaControle(SERVICE_CONTROL_PAUSE, 0, nullptr, &contexto),
              DWORD{NO_ERROR});
    EXPECT_EQ(win32::RepassaControle(SERVICE_CONTROL_CONTINUE, 0, nullptr, &contexto),
              DWORD{NO_ERROR});
    controlador.TrataPedidos();
    EXPECT_EQ(relatorio.estados, (std::vector<E>{E::Executando, E::PausaPendente, E::Pausado,
                                                 E::ContinuacaoPendente, E::Executando}));
}

// A code the service does not handle is refused and reaches no one; without a controller
// (before the worker exists, after it ended) a request is dropped.
TEST(RepassaControleTest, CodigoDesconhecidoESemControlador) {
    RelatorioGravado relatorio;
    ControladorServico controlador(relatorio);
    win32::DestinoControles contexto;
    contexto.Define(&controlador);
    for (DWORD codigo : {DWORD{SERVICE_CONTROL_PARAMCHANGE}, DWORD{SERVICE_CONTROL_PRESHUTDOWN},
                         DWORD{128}, DWORD{255}})
        EXPECT_EQ(win32::RepassaControle(codigo, 0, nullptr, &contexto),
                  DWORD{ERROR_CALL_NOT_IMPLEMENTED})
            << codigo;
    controlador.TrataPedidos();
    EXPECT_TRUE(relatorio.estados.empty());
    EXPECT_FALSE(controlador.Terminado());

    win32::DestinoControles nenhum;
    EXPECT_EQ(win32::RepassaControle(SERVICE_CONTROL_STOP, 0, nullptr, &nenhum), DWORD{NO_ERROR});
}

// A stop or shutdown reaches the service manager from the control routine itself, the
// moment it arrives, with a wait hint for the entry the worker is still applying; whatever
// the worker reports after that (here the pause and continue posted before it) reads stop
// pending, with a fresh checkpoint each. Other requests wait for the worker, as before.
TEST(RepassaControleTest, ParadaInformadaAoChegar) {
    constexpr DWORD P = SERVICE_STOP_PENDING;
    struct Caso {
        DWORD codigo;
        std::vector<DWORD> aoChegar;    // reported by the control routine
        std::vector<DWORD> trabalhador; // then, as the worker handles the requests
    };
    const Caso casos[] = {
        {SERVICE_CONTROL_STOP, {P}, {P, P, P, P, P}},
        {SERVICE_CONTROL_SHUTDOWN, {P}, {P, P, P, P, P}},
        {SERVICE_CONTROL_INTERROGATE,
         {},
         {SERVICE_PAUSE_PENDING, SERVICE_PAUSED, SERVICE_CONTINUE_PENDING, SERVICE_RUNNING,
          SERVICE_RUNNING}},
    };
    for (const auto& caso : casos) {
        std::vector<SERVICE_STATUS> enviados;
        win32::RelatorioGerenciador relatorio(
            [&](const SERVICE_STATUS& s) { enviados.push_back(s); });
        ControladorServico controlador(relatorio);
        controlador.Informa(EstadoServico::Executando);
        win32::DestinoControles contexto;
        contexto.Define(&controlador);
        contexto.DefineRelatorio(&relatorio);
        for (DWORD codigo :
             {DWORD{SERVICE_CONTROL_PAUSE}, DWORD{SERVICE_CONTROL_CONTINUE}, caso.codigo})
            EXPECT_EQ(win32::RepassaControle(codigo, 0, nullptr, &contexto), DWORD{NO_ERROR});
        ASSERT_EQ(enviados.size(), 1 + caso.aoChegar.size()) << caso.codigo;
        if (!caso.aoChegar.empty()) {
            EXPECT_EQ(enviados[1].dwCurrentState, P) << caso.codigo;
            EXPECT_EQ(enviados[1].dwWaitHint, win32::EsperaParadaMs) << caso.codigo;
            EXPECT_EQ(enviados[1].dwCheckPoint, 1u) << caso.codigo;
        }
        controlador.TrataPedidos();
        std::vector<DWORD> estados;
        for (std::size_t i = 1 + caso.aoChegar.size(); i < enviados.size(); ++i)
            estados.push_back(enviados[i].dwCurrentState);
        EXPECT_EQ(estados, caso.trabalhador) << caso.codigo;
        DWORD ultimoPonto = 0;
        for (const auto& s : enviados) {
            if (s.dwCheckPoint == 0)
                continue;
            EXPECT_GT(s.dwCheckPoint, ultimoPonto) << caso.codigo;
            ultimoPonto = s.dwCheckPoint;
        }
        EXPECT_EQ(controlador.Terminado(), !caso.aoChegar.empty()) << caso.codigo;
    }

    // Without a controller (before the worker exists, after it ended, after the process
    // reported its end) nothing is announced either.
    std::vector<SERVICE_STATUS> enviados;
    win32::RelatorioGerenciador relatorio([&](const SERVICE_STATUS& s) { enviados.push_back(s); });
    win32::DestinoControles semControlador;
    semControlador.DefineRelatorio(&relatorio);
    EXPECT_EQ(win32::RepassaControle(SERVICE_CONTROL_STOP, 0, nullptr, &semControlador),
              DWORD{NO_ERROR});
    EXPECT_TRUE(enviados.empty());
}

TEST(StatusServicoTest, ControlesAceitosEPontosDeControle) {
    using E = EstadoServico;
    constexpr DWORD todos =
        SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PAUSE_CONTINUE;
    struct Caso {
        E estado;
        DWORD windows;
        DWORD aceitos;
        DWORD ponto; // after the cases before it, from one counter
    };
    const Caso casos[] = {
        {E::InicioPendente, SERVICE_START_PENDING, 0, 1},
        {E::InicioPendente, SERVICE_START_PENDING, 0, 2},
        {E::Executando, SERVICE_RUNNING, todos, 0},
        {E::PausaPendente, SERVICE_PAUSE_PENDING, todos, 3},
        {E::Pausado, SERVICE_PAUSED, todos, 0},
        {E::ContinuacaoPendente, SERVICE_CONTINUE_PENDING, todos, 4},
        {E::ParadaPendente, SERVICE_STOP_PENDING, todos, 5},
        {E::Parado, SERVICE_STOPPED, 0, 0},
    };
    std::atomic<DWORD> ponto{0};
    for (const auto& caso : casos) {
        auto s = win32::StatusServico(caso.estado, ponto);
        const auto nome = NomeEstado(caso.estado);
        EXPECT_EQ(s.dwServiceType, DWORD{SERVICE_WIN32_OWN_PROCESS}) << nome;
        EXPECT_EQ(s.dwCurrentState, caso.windows) << nome;
        EXPECT_EQ(s.dwControlsAccepted, caso.aceitos) << nome;
        EXPECT_EQ(s.dwCheckPoint, caso.ponto) << nome;
        EXPECT_EQ(s.dwWaitHint, 5000u) << nome;
        EXPECT_EQ(s.dwWin32ExitCode, DWORD{NO_ERROR}) << nome;
        EXPECT_EQ(s.dwServiceSpecificExitCode, 0u) << nome;
    }
}

// A stop after a failed run carries the service's own error code, so that the service
// manager applies the failure actions; a clean stop carries none.
TEST(StatusServicoTest, ParadaAposFalhaTemCodigoProprio) {
    std::atomic<DWORD> ponto{0};
    auto falha = win32::StatusServico(EstadoServico::Parado, ponto, 1);
    EXPECT_EQ(falha.dwCurrentState, DWORD{SERVICE_STOPPED});
    EXPECT_EQ(falha.dwWin32ExitCode, DWORD{ERROR_SERVICE_SPECIFIC_ERROR});
    EXPECT_EQ(falha.dwServiceSpecificExitCode, 1u);
    auto limpa = win32::StatusServico(EstadoServico::Parado, ponto, 0);
    EXPECT_EQ(limpa.dwWin32ExitCode, DWORD{NO_ERROR});
    EXPECT_EQ(limpa.dwServiceSpecificExitCode, 0u);
    // Only the final stop carries it.
    EXPECT_EQ(win32::StatusServico(EstadoServico::ParadaPendente, ponto, 1).dwWin32ExitCode,
              DWORD{NO_ERROR});
    auto acoes = win32::AcoesFalha();
    ASSERT_EQ(acoes.size(), 3u);
    for (const auto& acao : acoes) {
        EXPECT_EQ(acao.Type, SC_ACTION_RESTART);
        EXPECT_EQ(acao.Delay, 60000u);
    }
}

// Stopped is left to the service's main routine, which reports it after the service has
// returned; every other state goes out as it comes.
TEST(StatusServicoTest, RelatorioDeixaParadoParaOFim) {
    std::vector<SERVICE_STATUS> enviados;
    win32::RelatorioGerenciador relatorio([&](const SERVICE_STATUS& s) { enviados.push_back(s); });
    for (auto estado : {EstadoServico::InicioPendente, EstadoServico::Executando,
                        EstadoServico::ParadaPendente, EstadoServico::Parado})
        relatorio.Informa(estado);
    ASSERT_EQ(enviados.size(), 3u);
    EXPECT_EQ(enviados[0].dwCurrentState, DWORD{SERVICE_START_PENDING});
    EXPECT_EQ(enviados[0].dwCheckPoint, 1u);
    EXPECT_EQ(enviados[1].dwCurrentState, DWORD{SERVICE_RUNNING});
    EXPECT_EQ(enviados[2].dwCurrentState, DWORD{SERVICE_STOP_PENDING});
    EXPECT_EQ(enviados[2].dwCheckPoint, 2u);
}

TEST(EntradaEventoTest, ErroSobAOrigemComUmTexto) {
    auto entrada = win32::EntradaErro("TavReplicorda", "Service failed on execute: ação");
    EXPECT_EQ(entrada.tipo, WORD{EVENTLOG_ERROR_TYPE});
    EXPECT_EQ(entrada.categoria, 0);
    EXPECT_EQ(entrada.id, 0u);
    EXPECT_EQ(entrada.origem, L"TavReplicorda");
    EXPECT_EQ(entrada.textos,
              std::vector<std::wstring>{L"Service failed on execute: a\u00E7\u00E3o"});
}

// A failure that escapes the service itself, before or after its worker ran, leaves the
// same entry as a run that fails, and the exit code of a failure.
TEST(ExecutaProtegidoTest, FalhaQueEscapaViraEntradaECodigo1) {
    struct Caso {
        std::function<int()> servico;
        int codigo;
        std::vector<std::pair<std::string, std::string>> entradas;
    };
    const Caso casos[] = {
        {[] { return 0; }, 0, {}},
        {[] { return 1; }, 1, {}},
        {[]() -> int {
             throw std::invalid_argument("REPLICORDA_CHAVE_SENHA must be 6 characters");
         },
         1,
         {{"TavReplicorda",
           "Service failed on execute: REPLICORDA_CHAVE_SENHA must be 6 characters"}}},
        {[]() -> int { throw 42; },
         1,
         {{"TavReplicorda", "Service failed on execute: unknown failure"}}},
    };
    for (const auto& caso : casos) {
        RegistroGravado registro;
        EXPECT_EQ(win32::ExecutaProtegido(caso.servico, registro, "TavReplicorda"), caso.codigo);
        EXPECT_EQ(registro.entradas, caso.entradas);
    }
}

} // namespace
} // namespace replicorda
