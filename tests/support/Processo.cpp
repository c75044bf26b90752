/*
 * Runs one program to completion through posix_spawnp, passing its input and output through two
 * files in the caller's folder rather than through pipes. The input is written and closed before
 * the spawn, the parent then blocks in waitpid, and the output is read back as one string once the
 * program has ended, so neither side can stall on a full pipe. Both files are named after this
 * process's id, so calls that share a folder must not overlap.
 */
#include "Processo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace replicorda::test {

ResultadoProcesso ExecutaProcesso(const std::vector<std::string>& argumentos,
                                  const std::vector<std::string>& ambiente,
                                  const std::string& entrada,
                                  const std::filesystem::path& pastaTemporaria) {
    auto arquivoEntrada = pastaTemporaria / ("entrada-" + std::to_string(::getpid()));
    auto arquivoSaida = pastaTemporaria / ("saida-" + std::to_string(::getpid()));
    {
        std::ofstream f(arquivoEntrada, std::ios::binary);
        f << entrada;
        if (!f)
            throw std::runtime_error("Cannot write " + arquivoEntrada.string());
    }
    ::chmod(arquivoEntrada.c_str(), 0600);

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 0, arquivoEntrada.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, 1, arquivoSaida.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Descriptor 2 is copied from 1 after 1 is open, so both share one file offset and neither
    // overwrites the other's text.
    posix_spawn_file_actions_adddup2(&acoes, 1, 2);

    auto args = argumentos;
    auto env = AmbienteCom(ambiente);
    auto argv = ParaExec(args);
    auto envp = ParaExec(env);
    pid_t pid = 0;
    int erro = posix_spawnp(&pid, argv[0], &acoes, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    if (erro != 0) {
        std::filesystem::remove(arquivoEntrada);
        throw std::runtime_error("Cannot run " + argumentos[0] + ": " + std::strerror(erro));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ResultadoProcesso resultado;
    // A program ended by a signal is reported as a shell does: SIGKILL, 9, gives 137.
    resultado.codigoSaida = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream f(arquivoSaida, std::ios::binary);
    std::ostringstream texto;
    texto << f.rdbuf();
    resultado.saida = texto.str();
    std::filesystem::remove(arquivoEntrada);
    std::filesystem::remove(arquivoSaida);
    return resultado;
}

} // namespace replicorda::test
