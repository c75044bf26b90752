#pragma once
// What the service host does with the system's service, independent of the service
// manager: install or remove it on its switches, and run its execute handler on a worker
// thread with the status reports and the failure entry the service manager expects.

#include "platform/Comutadores.h"
#include "platform/ControladorServico.h"
#include "platform/Servico.h"

#include <functional>
#include <ostream>

namespace replicorda::platform {

// INSTALL wins over UNINSTALL; SILENT hides only the message of success. Success goes to
// `saida`, failure to `erro`. Returns the process's exit code.
int ExecutaComutadores(const Comutadores& comutadores, InstaladorServico& instalador,
                       const AtributosServico& atributos, std::ostream& saida, std::ostream& erro);

// Reports start pending, runs `executa` on a worker thread (start pending again, running,
// the handler, then the requests still waiting) and reports stopped. A failure that
// leaves the handler writes one entry "Service failed on execute: <text>" to the system
// log under `origem`. Returns 0, or 1 after a failure.
int ExecutaServico(ControladorServico& controlador, RegistroSistema& registro,
                   const std::string& origem, const std::function<void()>& executa);

// Prints the status changes that matter to a person at a terminal.
class RelatorioConsole : public RelatorioEstado {
public:
    explicit RelatorioConsole(std::ostream& saida) : saida_(saida) {}
    void Informa(EstadoServico estado) override;

private:
    std::ostream& saida_;
};

} // namespace replicorda::platform
