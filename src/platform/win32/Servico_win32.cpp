#include "platform/win32/Servico_win32.h"

#include "platform/ControladorServico.h"
#include "platform/Servico.h"
#include "platform/win32/FonteEventos.h"
#include "platform/win32/Win32.h"

#include <atomic>
#include <iostream>
#include <stdexcept>
#include <vector>

// The Windows service manager: the process connects as the dispatcher of its one service;
// the service's main routine registers the control routine, and the worker that the host
// creates reports the status. Control requests travel from the dispatcher's thread to the
// worker through the controller.

namespace replicorda::platform {
namespace {

using win32::Largo;
using win32::TextoErro;

// What the service manager's callbacks reach: the service's main routine gets no context
// of ours, so the one host of the process keeps it; the control routine gets `controlador`.
struct Hospede {
    const std::function<int()>* servico = nullptr;
    int codigo = 0;
    SERVICE_STATUS_HANDLE status = nullptr;
    win32::DestinoControles controlador;
};

Hospede& HospedeDoProcesso() {
    static Hospede hospede;
    return hospede;
}

DWORD EstadoWindows(EstadoServico estado) {
    switch (estado) {
    case EstadoServico::Parado:
        return SERVICE_STOPPED;
    case EstadoServico::InicioPendente:
        return SERVICE_START_PENDING;
    case EstadoServico::ParadaPendente:
        return SERVICE_STOP_PENDING;
    case EstadoServico::Executando:
        return SERVICE_RUNNING;
    case EstadoServico::ContinuacaoPendente:
        return SERVICE_CONTINUE_PENDING;
    case EstadoServico::PausaPendente:
        return SERVICE_PAUSE_PENDING;
    case EstadoServico::Pausado:
        return SERVICE_PAUSED;
    }
    return SERVICE_STOPPED;
}

void ReportaStatus(const SERVICE_STATUS& status) {
    SERVICE_STATUS copia = status; // the call takes it by a non-const pointer
    if (auto handle = HospedeDoProcesso().status)
        ::SetServiceStatus(handle, &copia);
}

void WINAPI PrincipalServico(DWORD, LPWSTR*) {
    auto& hospede = HospedeDoProcesso();
    auto nome = Largo(NomesSistema().servico);
    hospede.status =
        ::RegisterServiceCtrlHandlerExW(nome.c_str(), win32::RepassaControle, &hospede.controlador);
    if (!hospede.status) {
        hospede.codigo = 1;
        return;
    }
    auto registro = CriaRegistroSistema();
    hospede.codigo = win32::ExecutaProtegido(*hospede.servico, *registro, NomesSistema().servico);
    // Everything the service owned is gone by now: the process may end once this is read.
    std::atomic<DWORD> semPontoControle{0};
    ReportaStatus(win32::StatusServico(EstadoServico::Parado, semPontoControle, hospede.codigo));
}

// Under the service manager the control routine feeds the controller; in the console
// Ctrl+C, Ctrl+Break and closing the window are a stop.
class FonteGerenciador final : public FonteControles {
public:
    FonteGerenciador(ControladorServico& controlador, ModoExecucao modo)
        : console_(modo == ModoExecucao::Console) {
        HospedeDoProcesso().controlador.Define(&controlador);
        if (console_)
            ::SetConsoleCtrlHandler(ConsolePede, TRUE);
    }
    ~FonteGerenciador() override {
        if (console_)
            ::SetConsoleCtrlHandler(ConsolePede, FALSE);
        HospedeDoProcesso().controlador.Define(nullptr);
    }
    FonteGerenciador(const FonteGerenciador&) = delete;
    FonteGerenciador& operator=(const FonteGerenciador&) = delete;

private:
    static BOOL WINAPI ConsolePede(DWORD) {
        HospedeDoProcesso().controlador.Posta(Controle::Parar);
        return TRUE;
    }

    bool console_;
};

// The service manager's reports of the process's one service; while they exist, the control
// routine announces a stop through them the moment it arrives.
class RelatorioDoProcesso final : public RelatorioEstado {
public:
    RelatorioDoProcesso() : relatorio_(ReportaStatus) {
        HospedeDoProcesso().controlador.DefineRelatorio(&relatorio_);
    }
    ~RelatorioDoProcesso() override { HospedeDoProcesso().controlador.DefineRelatorio(nullptr); }
    RelatorioDoProcesso(const RelatorioDoProcesso&) = delete;
    RelatorioDoProcesso& operator=(const RelatorioDoProcesso&) = delete;
    void Informa(EstadoServico estado) override { relatorio_.Informa(estado); }

private:
    win32::RelatorioGerenciador relatorio_;
};

class RegistroEventos final : public RegistroSistema {
public:
    void Erro(const std::string& origem, const std::string& texto) override {
        auto entrada = win32::EntradaErro(origem, texto);
        HANDLE fonte = ::RegisterEventSourceW(nullptr, entrada.origem.c_str());
        if (!fonte)
            return;
        std::vector<const wchar_t*> textos;
        for (const auto& t : entrada.textos)
            textos.push_back(t.c_str());
        ::ReportEventW(fonte, entrada.tipo, entrada.categoria, entrada.id, nullptr,
                       static_cast<WORD>(textos.size()), 0, textos.data(), nullptr);
        ::DeregisterEventSource(fonte);
    }
};

// After every failure, however many, the service manager starts the service again after a
// minute; also when the service itself reports its stop with an error code.
bool DefineAcoesFalha(SC_HANDLE servico) {
    auto acoes = win32::AcoesFalha();
    SERVICE_FAILURE_ACTIONSW falhas{};
    falhas.dwResetPeriod = win32::PeriodoZeraFalhas;
    falhas.cActions = static_cast<DWORD>(acoes.size());
    falhas.lpsaActions = acoes.data();
    if (!::ChangeServiceConfig2W(servico, SERVICE_CONFIG_FAILURE_ACTIONS, &falhas))
        return false;
    SERVICE_FAILURE_ACTIONS_FLAG aplicaAoErroProprio{TRUE};
    if (::ChangeServiceConfig2W(servico, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &aplicaAoErroProprio))
        return true;
    // A service manager without the flag (Wine's) applies the actions to crashes only; the
    // restart after a crash is still worth having.
    return ::GetLastError() == ERROR_INVALID_LEVEL;
}

class InstaladorGerenciador final : public InstaladorServico {
public:
    void Instala(const AtributosServico& a) override {
        win32::HandleServico gerenciador(
            ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
        if (!gerenciador)
            throw std::runtime_error(TextoErro(::GetLastError()));
        auto nome = Largo(a.nome);
        auto exibicao = Largo(a.nomeExibicao);
        auto comando = L"\"" + a.executavel.wstring() + L"\"";
        // A list of service names, each ended by a null, the list by one more.
        auto dependencias = Largo(a.dependencia);
        dependencias.push_back(L'\0');
        dependencias.push_back(L'\0');
        win32::HandleServico servico(::CreateServiceW(
            gerenciador.Get(), nome.c_str(), exibicao.c_str(), SERVICE_ALL_ACCESS,
            SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, comando.c_str(),
            nullptr, nullptr, dependencias.c_str(), nullptr, nullptr));
        if (!servico)
            throw std::runtime_error(TextoErro(::GetLastError()));
        if (!DefineAcoesFalha(servico.Get())) {
            DWORD erro = ::GetLastError();
            ::DeleteService(servico.Get());
            throw std::runtime_error(TextoErro(erro));
        }
        try {
            win32::RegistraFonteEventos(a.nome);
        } catch (...) {
            ::DeleteService(servico.Get());
            throw;
        }
    }

    void Desinstala(const std::string& nome) override {
        win32::HandleServico gerenciador(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (!gerenciador)
            throw std::runtime_error(TextoErro(::GetLastError()));
        auto largo = Largo(nome);
        win32::HandleServico servico(::OpenServiceW(gerenciador.Get(), largo.c_str(), DELETE));
        if (!servico || !::DeleteService(servico.Get()))
            throw std::runtime_error(TextoErro(::GetLastError()));
        win32::RemoveFonteEventos(nome);
    }
};

} // namespace

std::unique_ptr<RegistroSistema> CriaRegistroSistema() {
    return std::make_unique<RegistroEventos>();
}

std::unique_ptr<InstaladorServico> CriaInstaladorServico() {
    return std::make_unique<InstaladorGerenciador>();
}

std::unique_ptr<RelatorioEstado> CriaRelatorioServico() {
    return std::make_unique<RelatorioDoProcesso>();
}

std::unique_ptr<FonteControles> CriaFonteControles(ControladorServico& controlador,
                                                   ModoExecucao modo) {
    return std::make_unique<FonteGerenciador>(controlador, modo);
}

bool SobGerenciadorServicos() {
    return HospedeDoProcesso().servico != nullptr;
}

NomesServico NomesSistema() {
    return {"TavReplicorda", "FirebirdServerDefaultInstance"};
}

const char* AjudaGerenciador() {
    return "Under the service manager: net start and net stop tavreplicorda, sc pause and\n"
           "sc continue tavreplicorda. A stop ends a wait at once and a batch at its next\n"
           "entry; the other requests take effect at the start of a pass. A\n"
           "failure that ends the service is written to the Application event log, the\n"
           "service stops with the service-specific error 1, and the service manager starts\n"
           "it again a minute later.\n";
}

int DespachaServico(const std::function<int()>& servico,
                    const std::function<int(const std::string&)>& iniciadoAMao) {
    // A service has no one to answer a box: the system's own (a missing DLL, a fault) stay
    // closed too.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    auto& hospede = HospedeDoProcesso();
    hospede.servico = &servico;
    auto nome = Largo(NomesSistema().servico);
    SERVICE_TABLE_ENTRYW tabela[] = {{nome.data(), PrincipalServico}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(tabela)) {
        DWORD erro = ::GetLastError();
        hospede.servico = nullptr;
        return iniciadoAMao(TextoErro(erro));
    }
    hospede.servico = nullptr;
    return hospede.codigo;
}

void MostraMensagem(const std::string& texto, bool falha) {
    // Also on the console, for whoever ran it from a prompt or a script.
    (falha ? std::cerr : std::cout) << texto << std::endl;
    ::MessageBoxW(nullptr, Largo(texto).c_str(), L"Replicorda",
                  MB_OK | (falha ? MB_ICONERROR : MB_ICONINFORMATION));
}

namespace win32 {

DWORD WINAPI RepassaControle(DWORD codigo, DWORD, void*, void* contexto) {
    Controle controle;
    switch (codigo) {
    case SERVICE_CONTROL_STOP:
        controle = Controle::Parar;
        break;
    case SERVICE_CONTROL_SHUTDOWN:
        controle = Controle::Desligar;
        break;
    case SERVICE_CONTROL_PAUSE:
        controle = Controle::Pausar;
        break;
    case SERVICE_CONTROL_CONTINUE:
        controle = Controle::Continuar;
        break;
    case SERVICE_CONTROL_INTERROGATE:
        controle = Controle::Interrogar;
        break;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
    static_cast<DestinoControles*>(contexto)->Posta(controle);
    return NO_ERROR;
}

void ReportaFimDoProcesso(int codigo) {
    if (!HospedeDoProcesso().servico || !HospedeDoProcesso().status)
        return;
    // A stop arriving from now on announces nothing after the final stop.
    HospedeDoProcesso().controlador.Define(nullptr);
    std::atomic<DWORD> semPontoControle{0};
    ReportaStatus(StatusServico(EstadoServico::Parado, semPontoControle, codigo));
}

std::vector<SC_ACTION> AcoesFalha() {
    // The Services console shows three rows (first, second, subsequent failures); the
    // service manager repeats the last one for every later failure.
    return std::vector<SC_ACTION>(3, SC_ACTION{SC_ACTION_RESTART, EsperaReinicioMs});
}

SERVICE_STATUS StatusServico(EstadoServico estado, std::atomic<DWORD>& pontoControle,
                             int codigoSaida) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = EstadoWindows(estado);
    // No control while the start is pending; none is left to accept once stopped.
    if (estado != EstadoServico::InicioPendente && estado != EstadoServico::Parado)
        s.dwControlsAccepted =
            SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PAUSE_CONTINUE;
    // A run that ended with a failure must not read as a clean stop: the service's own
    // code makes the service manager apply the failure actions.
    s.dwWin32ExitCode = NO_ERROR;
    if (estado == EstadoServico::Parado && codigoSaida != 0) {
        s.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        s.dwServiceSpecificExitCode = static_cast<DWORD>(codigoSaida);
    }
    const bool pendente =
        estado == EstadoServico::InicioPendente || estado == EstadoServico::ParadaPendente ||
        estado == EstadoServico::ContinuacaoPendente || estado == EstadoServico::PausaPendente;
    s.dwCheckPoint = pendente ? ++pontoControle : 0;
    s.dwWaitHint = 5000;
    return s;
}

void RelatorioGerenciador::Informa(EstadoServico estado) {
    if (estado == EstadoServico::Parado)
        return;
    std::lock_guard trava(mutex_);
    envia_(StatusServico(parando_ ? EstadoServico::ParadaPendente : estado, pontoControle_));
}

void RelatorioGerenciador::AnunciaParada() {
    std::lock_guard trava(mutex_);
    parando_ = true;
    auto status = StatusServico(EstadoServico::ParadaPendente, pontoControle_);
    status.dwWaitHint = EsperaParadaMs;
    envia_(status);
}

EntradaEvento EntradaErro(const std::string& origem, const std::string& texto) {
    return {EVENTLOG_ERROR_TYPE, 0, 0, Largo(origem), {Largo(texto)}};
}

int ExecutaProtegido(const std::function<int()>& servico, RegistroSistema& registro,
                     const std::string& origem) {
    try {
        return servico();
    } catch (const std::exception& e) {
        registro.Erro(origem, std::string("Service failed on execute: ") + e.what());
    } catch (...) {
        registro.Erro(origem, "Service failed on execute: unknown failure");
    }
    return 1;
}

} // namespace win32

} // namespace replicorda::platform
