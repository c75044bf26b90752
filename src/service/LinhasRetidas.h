#pragma once
// Log output held back and written later, in order. A batch that learns an entry's last
// outcome (its queue deletion) only at the end of its block keeps the block's lines here:
// each line is made, time stamp included, when it happens, and is put into a stretch of
// its own; a stretch reserved for an entry while its block runs receives that entry's late
// lines, so that the files read as if every line had been written at once. Descarrega
// writes everything held, stretch by stretch, and empties the holder; a failure to write
// a file propagates with what is still unwritten kept. (Logs checks that a line's file can
// be written when it holds the line.)

#include "platform/Diario.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace replicorda {

// One line (or error entry) of a log, ready to be written.
struct LinhaLog {
    // The day file it belongs to and its bytes, in the system's code page.
    std::filesystem::path arquivo;
    std::string bytes;
    // What the system journal receives with it, when there is a journal.
    platform::Diario* diario = nullptr;
    platform::PrioridadeDiario prioridade = platform::PrioridadeDiario::Informacao;
    std::string mensagem;
    std::vector<platform::CampoDiario> campos;

    // Journal first (a full disk does not keep a line from it), then the file.
    void Escreve() const;
};

class LinhasRetidas {
public:
    LinhasRetidas() : trechos_(1) {}

    // Adds a line to the stretch lines go to now (the last one, unless redirected).
    void Acrescenta(LinhaLog linha);

    // Reserves an empty stretch after everything held so far and opens a new one after it
    // for the lines that follow; returns the reserved stretch.
    std::size_t Reserva();

    // While one lives, lines go to the stretch `trecho` (one returned by Reserva since the
    // last Descarrega).
    class NoTrecho {
    public:
        NoTrecho(LinhasRetidas& linhas, std::size_t trecho);
        ~NoTrecho();
        NoTrecho(const NoTrecho&) = delete;
        NoTrecho& operator=(const NoTrecho&) = delete;

    private:
        LinhasRetidas& linhas_;
        std::optional<std::size_t> anterior_;
    };

    // Writes every line held, in order; consecutive lines of one file in one append.
    void Descarrega();
    // The same, for paths already failing: a write failure is swallowed, its lines lost.
    void DescarregaSemFalha() noexcept;

    bool Vazia() const;

private:
    std::vector<std::vector<LinhaLog>> trechos_;
    std::optional<std::size_t> destino_;
};

} // namespace replicorda
