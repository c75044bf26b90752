// A program that asks the platform for a planned restart on its first run: argv[1] is
// "servico" (run by the service manager) or "console". Every run prints its number, its
// process id and its arguments; REPLICORDA_TESTE_VEZ in the environment counts the runs.

#include "platform/Processos.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    using replicorda::platform::ModoExecucao;
    const char* texto = std::getenv("REPLICORDA_TESTE_VEZ");
    const int vez = texto ? std::atoi(texto) : 0;
    std::printf("run %d pid %d:", vez, static_cast<int>(::getpid()));
    for (int i = 1; i < argc; ++i)
        std::printf(" %s", argv[i]);
    std::printf("\n");
    std::fflush(stdout);
    if (vez > 0 || argc < 2)
        return 0;
    ::setenv("REPLICORDA_TESTE_VEZ", std::to_string(vez + 1).c_str(), 1);
    auto processos = replicorda::platform::CriaProcessos(
        std::string(argv[1]) == "servico" ? ModoExecucao::Servico : ModoExecucao::Console);
    std::printf("resident memory %s\n", processos->MemoriaResidente() > 0 ? "known" : "unknown");
    std::fflush(stdout);
    processos->Reinicia();
}
