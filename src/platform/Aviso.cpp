#include "platform/Aviso.h"

#include <algorithm>
#include <chrono>

namespace replicorda::platform {

void Aviso::Da() {
    {
        // Set under the lock, so that a waiter cannot check it and then miss the wake-up.
        std::lock_guard trava(mutex_);
        dado_ = true;
        // The same for each thread waiting on several signals: its check runs under its own
        // lock, which is taken here before it is woken.
        for (auto* espera : esperas_) {
            std::lock_guard travaEspera(espera->mutex);
            espera->condicao.notify_all();
        }
    }
    condicao_.notify_all();
}

bool Aviso::Espera(std::uint32_t milissegundos) const {
    std::unique_lock trava(mutex_);
    return condicao_.wait_for(trava, std::chrono::milliseconds(milissegundos),
                              [this] { return dado_.load(); });
}

bool Aviso::EsperaUm(std::uint32_t milissegundos, std::initializer_list<const Aviso*> avisos) {
    Espera_ espera;
    for (const auto* aviso : avisos) {
        std::lock_guard trava(aviso->mutex_);
        aviso->esperas_.push_back(&espera);
    }
    bool dado;
    {
        std::unique_lock trava(espera.mutex);
        dado = espera.condicao.wait_for(trava, std::chrono::milliseconds(milissegundos), [&] {
            return std::any_of(avisos.begin(), avisos.end(),
                               [](const Aviso* a) { return a->Dado(); });
        });
    }
    for (const auto* aviso : avisos) {
        std::lock_guard trava(aviso->mutex_);
        std::erase(aviso->esperas_, &espera);
    }
    return dado;
}

} // namespace replicorda::platform
