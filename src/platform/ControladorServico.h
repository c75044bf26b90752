#pragma once
// The service host's controller: control requests travel as messages from the thread
// that receives them (the service manager's dispatcher, a signal thread) to the worker,
// and take effect only when the worker asks for them at the top of a main-loop pass. A
// stop or shutdown is also announced at once, as it is posted: the worker's waits end on
// it and a batch ends at its next entry, so that the stop is acted on without waiting for
// the pass.
//
// Thread rule: Posta() and ParadaSolicitada() may be used from any thread; everything else
// from the worker.

#include "platform/Aviso.h"
#include "platform/Servico.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace replicorda::platform {

class ControladorServico {
public:
    explicit ControladorServico(RelatorioEstado& relatorio) : relatorio_(relatorio) {}

    // Queues a request and wakes a paused worker; a stop or shutdown also gives the
    // announcement below.
    void Posta(Controle controle);

    // Given as soon as a stop or shutdown is posted, never taken back. Unlike the stop flag
    // it does not wait for the top of the pass.
    const Aviso& ParadaSolicitada() const { return paradaSolicitada_; }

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
    Aviso paradaSolicitada_;
    EstadoServico estado_ = EstadoServico::Parado;
};

} // namespace replicorda::platform
