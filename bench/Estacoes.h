#pragma once
// What one head office carries: K station processes (`replicorda --console`, each under its
// own station name in a UTS namespace of its own, with its own PDV database) against one
// server database for a fixed time, with a queue fed for every register. The PDV databases
// live on a second private server, so the head office server's CPU figures are its own.
// Reports the head office server's CPU per idle station-cycle and per applied entry, what a
// login costs there, the stations' errors and failed cycles, and entries lost.

#include <filesystem>
#include <string>
#include <vector>

namespace replicorda::bench {

// `opcoes`: "--stations" K, then optionally --seconds=S (default 60) and --backlog=N
// (queue entries per register fed before the stations start; default 100). Writes the
// report to `pastaSaida`/estacoes-K.txt and prints it. Needs root (namespaces, host names).
int Estacoes(const std::filesystem::path& servico, const std::filesystem::path& pastaSaida,
             const std::vector<std::string>& opcoes);

} // namespace replicorda::bench
