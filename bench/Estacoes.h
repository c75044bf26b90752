#pragma once
// What one head office carries: K station processes (`replicorda --console`, each under its
// own station name in a UTS namespace of its own, with its own PDV database) against one
// server database for a fixed time, with a queue fed for every register. The PDV databases
// live on a second private server, so the head office server's CPU figures are its own.
// Reports the head office server's CPU per idle station-cycle and per applied entry, what a
// login costs there, the stations' errors and failed cycles, and entries lost. After the idle
// window, single entries at random moments for random registers give the latency from the
// head office's commit to the row in the PDV, and one transaction for every register the
// stampede (bench/Chegadas.h). With the head office's wake-up installed or not.

#include <filesystem>
#include <string>
#include <vector>

namespace replicorda::bench {

// `opcoes`: "--stations" K, then optionally --seconds=S (default 60), --backlog=N (queue
// entries per register fed before the stations start; default 100), --wakeup (the script of
// `replicorda --wakeup-sql` installed on the head office before the stations start; they keep
// the default REPLICORDA_PAUSA_DESPERTAR), --spread-ms=N (REPLICORDA_DESPERTAR_ESPALHAR_MS for
// the stations), --latency=N (single entries of the latency phase; default 100) and
// --linger=S (the head office's vault and server database kept open S seconds after their
// last detachment). Writes the report to `pastaSaida`/estacoes-K.txt
// (estacoes-K-despertar-N.txt with the wake-up, N the spread; "-linger" added), appends one line to
// `pastaSaida`/despertar.dat and prints the report. Needs root (namespaces, host names).
int Estacoes(const std::filesystem::path& servico, const std::filesystem::path& pastaSaida,
             const std::vector<std::string>& opcoes);

} // namespace replicorda::bench
