/*
 * Carries control requests from the threads that post them to the worker through a queue guarded
 * by `mutex_`. TrataPedidos takes them out one by one with Proximo and passes each state change
 * through Informa to the report object, while a stop also sets a flag that the worker can read
 * afterwards.
 */
#include "platform/ControladorServico.h"

namespace replicorda::platform {

const char* NomeEstado(EstadoServico estado) {
    switch (estado) {
    case EstadoServico::Parado:
        return "stopped";
    case EstadoServico::InicioPendente:
        return "start pending";
    case EstadoServico::ParadaPendente:
        return "stop pending";
    case EstadoServico::Executando:
        return "running";
    case EstadoServico::ContinuacaoPendente:
        return "continue pending";
    case EstadoServico::PausaPendente:
        return "pause pending";
    case EstadoServico::Pausado:
        return "paused";
    }
    return "unknown";
}

void ControladorServico::Posta(Controle controle) {
    {
        std::lock_guard trava(mutex_);
        fila_.push_back(controle);
    }
    chegou_.notify_all();
    // Given after the request is queued, so that a worker whose wait ends on it finds the stop in
    // the queue.
    if (controle == Controle::Parar || controle == Controle::Desligar)
        paradaSolicitada_.Da();
}

bool ControladorServico::Proximo(Controle& controle, bool esperar) {
    std::unique_lock trava(mutex_);
    if (esperar)
        chegou_.wait(trava, [&] { return !fila_.empty(); });
    if (fila_.empty())
        return false;
    controle = fila_.front();
    fila_.pop_front();
    return true;
}

void ControladorServico::Informa(EstadoServico estado) {
    // Kept so that Interrogar can report the current state again.
    estado_ = estado;
    relatorio_.Informa(estado);
}

void ControladorServico::TrataPedidos() {
    bool pausado = false;
    Controle controle;
    // `pausado` chooses how the next request is fetched: false ends the loop on an empty queue,
    // true blocks in Proximo until something is posted.
    while (Proximo(controle, pausado)) {
        pausado = false;
        switch (controle) {
        case Controle::Parar:
        case Controle::Desligar:
            Informa(EstadoServico::ParadaPendente);
            // The loop goes on after a stop, so requests queued behind it are still handled in
            // this call.
            terminado_ = true;
            break;
        case Controle::Pausar:
            // Once stopping, a pause would only hold the stop up.
            if (terminado_)
                break;
            Informa(EstadoServico::PausaPendente);
            Informa(EstadoServico::Pausado);
            pausado = true;
            break;
        case Controle::Continuar:
            Informa(EstadoServico::ContinuacaoPendente);
            Informa(EstadoServico::Executando);
            break;
        case Controle::Interrogar:
            Informa(estado_);
            break;
        }
    }
}

} // namespace replicorda::platform
