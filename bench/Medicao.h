#pragma once
// What the benchmark's programs read of this machine and how they print figures: the lines
// of every file under a folder (the service's logs, from the Windows code page), the CPU
// time a process has used so far, a number with fixed decimals. A file's whole text is
// test::LeBytes (tests/support/Falsos.h).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace replicorda::bench {

// Calls `linha` for every line of every regular file under `pasta`, recursively, each file
// read as the service writes its logs; nothing when the folder does not exist.
void ParaCadaLinha(const std::filesystem::path& pasta,
                   const std::function<void(const std::string&)>& linha);

// CPU time (user + system, every thread) of a process so far, in seconds; 0 when it is gone.
double CpuDe(pid_t pid);

// `valor` with `casas` decimals.
std::string Fixo(double valor, int casas);

} // namespace replicorda::bench
