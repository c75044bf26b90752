#pragma once
// The soak: one station (`replicorda --console`, pause 0, nothing queued) cycling for a
// long time against a private Firebird server, twice side by side on databases of their
// own: once with the planned restart off (REPLICORDA_LIMITE_CRESCIMENTO_MIB=0) and once
// with a bound. Reports each process's resident memory every 1,000 cycles (or --every=K) (cycles
// counted by the generator that each cycle's parameter refresh advances on its server database); a
// restart under --console keeps the process id, so the figures follow it.

#include <filesystem>
#include <string>
#include <vector>

namespace replicorda::bench {

// `opcoes`: "--soak" N (cycles), then optionally --limit=MIB (the bound of the contained
// run, default 4) and --every=K (cycles between two readings, default 1000). Writes
// `pastaSaida`/soak-N.txt and soak.dat (for the plot) and prints the table.
int Soak(const std::filesystem::path& servico, const std::filesystem::path& pastaSaida,
         const std::vector<std::string>& opcoes);

} // namespace replicorda::bench
