#pragma once
// The clock and the waits. Everything that reads the time or waits goes through this
// interface so that tests can run a start delay or a one-minute pause without sleeping.

#include "platform/Aviso.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace replicorda::platform {

// A local date and time of day.
struct DataHora {
    int ano = 0;
    int mes = 0; // 1..12
    int dia = 0; // 1..31
    int hora = 0;
    int minuto = 0;
    int segundo = 0;
    int milissegundo = 0;
};

class Relogio {
public:
    virtual ~Relogio() = default;
    // The current local time.
    virtual DataHora Agora() const = 0;
    // Blocks the calling thread for the given milliseconds (an unsigned 32-bit count, as
    // the system wait takes it).
    virtual void Aguarda(std::uint32_t milissegundos) = 0;
    // The same wait, cut short as soon as `aviso` is given (not begun when it is given
    // already); whether it was given.
    virtual bool AguardaOuAviso(std::uint32_t milissegundos, const Aviso& aviso) {
        return aviso.Espera(milissegundos);
    }
    // The same wait, cut short by either of two signals; whether one was given.
    virtual bool AguardaOuAvisos(std::uint32_t milissegundos, const Aviso& um, const Aviso& outro) {
        return Aviso::EsperaUm(milissegundos, {&um, &outro});
    }
    // What separates hours, minutes and seconds in the regional settings; ":" where the
    // system has no such setting.
    virtual std::string SeparadorHora() const { return ":"; }
};

std::unique_ptr<Relogio> CriaRelogioSistema();

// The waits take unsigned 32-bit millisecond counts: a count clamped into them (a negative
// setting would mean weeks, and the largest count means "for ever" to some system waits).
inline std::uint32_t Milissegundos(std::int64_t valor) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(valor, 0, UINT32_MAX - 1));
}

} // namespace replicorda::platform
