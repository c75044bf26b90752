#include "platform/Aviso.h"

#include <chrono>

namespace replicorda::platform {

void Aviso::Da() {
    {
        // Set under the lock, so that a waiter cannot check it and then miss the wake-up.
        std::lock_guard trava(mutex_);
        dado_ = true;
    }
    condicao_.notify_all();
}

bool Aviso::Espera(std::uint32_t milissegundos) const {
    std::unique_lock trava(mutex_);
    return condicao_.wait_for(trava, std::chrono::milliseconds(milissegundos),
                              [this] { return dado_.load(); });
}

} // namespace replicorda::platform
