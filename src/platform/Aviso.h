#pragma once
// A signal from one thread to another that, once given, stays given until it is taken back:
// a stop request tells the worker through it to cut its waits short and to end its batch
// early (never taken back); a wake-up from the head office ends the worker's pause (taken
// back when the worker acts on it). Giving it wakes every thread that waits on it, also one
// waiting for any of several signals. The service's own waits on it go through the clock
// (Relogio::AguardaOuAviso), so that tests can run them without sleeping.
//
// Thread rule: every member may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace replicorda::platform {

class Aviso {
public:
    Aviso() = default;
    Aviso(const Aviso&) = delete;
    Aviso& operator=(const Aviso&) = delete;

    // Gives the signal and wakes the threads waiting for it.
    void Da();
    // Takes the signal back; whether it was given.
    bool Retira() { return dado_.exchange(false); }
    bool Dado() const { return dado_.load(); }
    // Blocks until the signal is given or the milliseconds have passed (at once when it is
    // given already); whether it was given.
    bool Espera(std::uint32_t milissegundos) const;
    // The same for the first of several signals; whether one was given.
    static bool EsperaUm(std::uint32_t milissegundos, std::initializer_list<const Aviso*> avisos);

private:
    // A thread waiting in EsperaUm.
    struct Espera_ {
        std::mutex mutex;
        std::condition_variable condicao;
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable condicao_;
    std::atomic<bool> dado_{false};
    mutable std::vector<Espera_*> esperas_; // under mutex_
};

} // namespace replicorda::platform
