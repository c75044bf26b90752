#pragma once
// A signal from one thread to another that, once given, stays given: a stop request tells
// the worker through it to cut its waits short and to end its batch early. Giving it wakes
// every thread that waits on it. The service's own waits on it go through the clock
// (Relogio::AguardaOuAviso), so that tests can run them without sleeping.
//
// Thread rule: every member may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace replicorda::platform {

class Aviso {
public:
    Aviso() = default;
    Aviso(const Aviso&) = delete;
    Aviso& operator=(const Aviso&) = delete;

    // Gives the signal and wakes the threads waiting for it.
    void Da();
    bool Dado() const { return dado_.load(); }
    // Blocks until the signal is given or the milliseconds have passed (at once when it is
    // given already); whether it was given.
    bool Espera(std::uint32_t milissegundos) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable condicao_;
    std::atomic<bool> dado_{false};
};

} // namespace replicorda::platform
