#pragma once
// The pieces of the Windows service host that the service manager only ever reaches from
// outside: the control routine, the status reports, the event-log entry and the guard of
// the service's main routine. Kept here, apart from the calls into the service manager, so
// that the tests can drive them with fakes.

#include "platform/ControladorServico.h"
#include "platform/Servico.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <windows.h>

namespace replicorda::platform::win32 {

// How long the service manager is told a stop may take when it arrives: the worker acts on
// it at the end of the entry it is applying, within one lock timeout (60 s by default) and
// a few seconds.
inline constexpr DWORD EsperaParadaMs = 90000;

// Sends the statuses of the worker to the service manager, except the last one: stopped
// is reported by the service's main routine once the service has returned and everything
// it owned is gone, because the process may end as soon as the manager reads it.
// AnunciaParada() may be called from another thread (the control routine's): it reports
// stop pending at once, with the wait hint EsperaParadaMs, and from then on every state
// the worker reports goes out as stop pending (a fresh checkpoint each), so that the
// service manager never sees the service running or paused again.
class RelatorioGerenciador final : public RelatorioEstado {
public:
    explicit RelatorioGerenciador(std::function<void(const SERVICE_STATUS&)> envia)
        : envia_(std::move(envia)) {}
    void Informa(EstadoServico estado) override;
    void AnunciaParada();

private:
    std::function<void(const SERVICE_STATUS&)> envia_;
    std::atomic<DWORD> pontoControle_{0};
    std::mutex mutex_;
    bool parando_ = false;
};

// Where the control routine and the console handler post requests: the controller of the
// running service, while there is one, and the status reports of the service manager
// (none in the console), which hear a stop or shutdown before the controller does. The
// lock keeps a request being posted on the dispatcher's thread from reaching a controller
// or a report that the service is destroying, and an announcement from following the
// final stop (the end of the process clears the controller first).
class DestinoControles {
public:
    void Define(ControladorServico* controlador) {
        std::lock_guard trava(mutex_);
        controlador_ = controlador;
    }
    void DefineRelatorio(RelatorioGerenciador* relatorio) {
        std::lock_guard trava(mutex_);
        relatorio_ = relatorio;
    }
    void Posta(Controle controle) {
        std::lock_guard trava(mutex_);
        if (!controlador_)
            return;
        if (relatorio_ && (controle == Controle::Parar || controle == Controle::Desligar))
            relatorio_->AnunciaParada();
        controlador_->Posta(controle);
    }

private:
    std::mutex mutex_;
    ControladorServico* controlador_ = nullptr;
    RelatorioGerenciador* relatorio_ = nullptr;
};

// The control routine registered with RegisterServiceCtrlHandlerExW: runs on the
// dispatcher's thread and only passes the request on to the DestinoControles that
// `contexto` points at. A code the service
// does not handle gives ERROR_CALL_NOT_IMPLEMENTED.
DWORD WINAPI RepassaControle(DWORD codigo, DWORD tipoEvento, void* dadosEvento, void* contexto);

// The status to report for a state: no control is accepted while the start is pending or
// once stopped; every pending state carries the next checkpoint of `pontoControle`. A stop
// after a run that ended with the exit code `codigoSaida` other than 0 reports
// ERROR_SERVICE_SPECIFIC_ERROR with that code as the service's own.
SERVICE_STATUS StatusServico(EstadoServico estado, std::atomic<DWORD>& pontoControle,
                             int codigoSaida = 0);

// When this process runs the service: reports it stopped with the exit code `codigo` (0: no
// error, so the failure actions do not apply), for a process that ends at once without
// returning through the service's main routine (the self-update). Otherwise nothing.
void ReportaFimDoProcesso(int codigo);

// The failure actions the service is installed with: restart after EsperaReinicioMs, for
// the first, second and every later failure. The failure count goes back to zero after
// PeriodoZeraFalhas seconds without a failure (it only decides which row applies, and all
// rows are the same).
inline constexpr DWORD EsperaReinicioMs = 60000;
inline constexpr DWORD PeriodoZeraFalhas = 86400;
std::vector<SC_ACTION> AcoesFalha();

// One entry of the event log, with the arguments ReportEventW takes.
struct EntradaEvento {
    WORD tipo;
    WORD categoria;
    DWORD id;
    std::wstring origem;
    std::vector<std::wstring> textos;
};

// An error entry under `origem` whose only text is `texto`.
EntradaEvento EntradaErro(const std::string& origem, const std::string& texto);

// Runs the service and returns its exit code. A failure that escapes it (the settings, a
// thread the system cannot create) is written to `registro` under `origem` as a failed run
// is, and gives 1.
int ExecutaProtegido(const std::function<int()>& servico, RegistroSistema& registro,
                     const std::string& origem);

} // namespace replicorda::platform::win32
