/*
 * Redraws one line in place with carriage returns, at most every 200 ms. The first Mostra starts
 * the clock; a negative ultima_ means that no line is on screen, which Acima and Termina test.
 */
#include "service/operador/Progresso.h"

#include "service/estado/EstadoCiclo.h"

#include <cstdio>

namespace replicorda {

Progresso::~Progresso() {
    Termina();
}

std::int64_t Progresso::Milissegundos() const {
    const auto agora = relogio_.Agora();
    return SegundosDe(agora) * 1000 + agora.milissegundo;
}

std::string Progresso::Linha(int feitas, int total, double segundos) {
    char texto[128];
    // With no time elapsed or nothing done the rate is 0, and the time left stays "--:--" instead
    // of dividing by zero.
    const double porSegundo = segundos > 0 ? feitas / segundos : 0;
    std::string resta = "--:--";
    if (porSegundo > 0) {
        // Rounded to the nearest second: 30 of 120 entries in 10 s is 3 per second, so the other
        // 90 take 30 s, shown as "0:30".
        const long falta = static_cast<long>((total - feitas) / porSegundo + 0.5);
        char t[32];
        std::snprintf(t, sizeof t, "%ld:%02ld", falta / 60, falta % 60);
        resta = t;
    }
    std::snprintf(texto, sizeof texto, "%d/%d entries, %.1f entries/s, %s left", feitas, total,
                  porSegundo, resta.c_str());
    return texto;
}

void Progresso::Mostra(int feitas, int total) {
    const std::int64_t agora = Milissegundos();
    if (inicio_ < 0)
        inicio_ = agora;
    if (feitas < total && ultima_ >= 0 && agora - ultima_ < 200)
        return;
    ultima_ = agora;
    std::string linha = Linha(feitas, total, (agora - inicio_) / 1000.0);
    const std::size_t largura = linha.size();
    // Blanks cover the tail of a longer previous line; largura_ keeps the width without them.
    if (largura < largura_)
        linha.append(largura_ - largura, ' ');
    largura_ = largura;
    atual_ = linha.substr(0, largura);
    saida_ << '\r' << linha << std::flush;
}

void Progresso::Acima(const std::string& linha) {
    if (ultima_ < 0) {
        saida_ << linha << '\n' << std::flush;
        return;
    }
    saida_ << '\r' << std::string(largura_, ' ') << '\r' << linha << '\n' << atual_ << std::flush;
}

// Resetting the state makes a second call print nothing, as when the destructor follows an
// explicit call, and lets a new batch start its own clock.
void Progresso::Termina() {
    if (ultima_ >= 0)
        saida_ << '\n' << std::flush;
    ultima_ = -1;
    inicio_ = -1;
    largura_ = 0;
}

} // namespace replicorda
