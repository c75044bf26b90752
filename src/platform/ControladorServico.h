#pragma once
// The service host's controller: control requests travel as messages from the thread
// that receives them (the service manager's dispatcher, a signal thread) to the worker,
// and take effect only when the worker asks for them at the top of a main-loop pass.
//
// Thread rule: Posta() may be called from any thread; everything else from the worker.

#include "platform/Servico.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace replicorda::platform {

class ControladorServico {
public:
    explicit ControladorServico(RelatorioEstado& relatorio) : relatorio_(relatorio) {}

    // Queues a request and wakes a paused worker.
    void Posta(Controle controle);

    // Handles every waiting request, in order, without waiting for one; a pause holds
    // the worker here until the next request of any kind arrives.
    void TrataPedidos();

    // The stop flag: set by a stop or shutdown request, never cleared.
    bool Terminado() const { return terminado_; }

    void Informa(EstadoServico estado);
    EstadoServico Estado() const { return estado_; }

private:
    bool Proximo(Controle& controle, bool esperar);

    RelatorioEstado& relatorio_;
    std::mutex mutex_;
    std::condition_variable chegou_;
    std::deque<Controle> fila_;
    std::atomic<bool> terminado_{false};
    EstadoServico estado_ = EstadoServico::Parado;
};

} // namespace replicorda::platform
