#pragma once
// One progress line for a person watching a batch at a terminal: entries done of the
// total, entries per second and the time left, rewritten in place. Whoever creates it
// decides whether a terminal is there; it never writes a log.

#include "platform/Relogio.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace replicorda {

class Progresso {
public:
    Progresso(std::ostream& saida, const platform::Relogio& relogio)
        : saida_(saida), relogio_(relogio) {}
    ~Progresso();
    Progresso(const Progresso&) = delete;
    Progresso& operator=(const Progresso&) = delete;

    // After each entry; the line is redrawn at most a few times a second, and always for
    // the last entry.
    void Mostra(int feitas, int total);
    // Ends the line, when one was drawn.
    void Termina();
    // Prints a line of its own above the progress line, which is then drawn again.
    void Acima(const std::string& linha);

    // The line itself: "  37/120 entries, 45.2 entries/s, 0:02 left".
    static std::string Linha(int feitas, int total, double segundos);

private:
    std::int64_t Milissegundos() const;

    std::ostream& saida_;
    const platform::Relogio& relogio_;
    std::int64_t inicio_ = -1;
    std::int64_t ultima_ = -1;
    std::size_t largura_ = 0;
    std::string atual_;
};

} // namespace replicorda
