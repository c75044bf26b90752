#pragma once
// Runs a helper program (isql-fb) for the test harness and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace replicorda::test {

struct ResultadoProcesso {
    int codigoSaida = -1;
    std::string saida; // standard output and standard error together
};

// Runs `argumentos` (argumentos[0] is looked up in PATH) with `ambiente` added to this
// process's environment ("NAME=value" entries) and `entrada` as its standard input.
ResultadoProcesso ExecutaProcesso(const std::vector<std::string>& argumentos,
                                  const std::vector<std::string>& ambiente,
                                  const std::string& entrada,
                                  const std::filesystem::path& pastaTemporaria);

// The environment of this process ("NAME=value" entries).
std::vector<std::string> AmbienteAtual();

// The environment of this process with `extras` added (later entries win).
std::vector<std::string> AmbienteCom(const std::vector<std::string>& extras);

// Pointers for execve/posix_spawn; valid while `textos` lives.
std::vector<char*> ParaExec(std::vector<std::string>& textos);

} // namespace replicorda::test
