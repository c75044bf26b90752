#include "platform/Processos.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace replicorda::platform {
namespace {

// A word for /bin/sh: as it is when it holds nothing the shell would interpret.
std::string PalavraShell(const std::string& texto) {
    bool simples = !texto.empty();
    for (char c : texto)
        simples = simples && (std::isalnum(static_cast<unsigned char>(c)) ||
                              std::string_view("/._-+:@%,").find(c) != std::string_view::npos);
    if (simples)
        return texto;
    std::string r = "'";
    for (char c : texto)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// Runs argv in a new session with no terminal; waits only for the first child, so the
// started program is reparented and survives this process.
bool Destaca(std::vector<std::string> argumentos, bool esperaFim) {
    std::vector<char*> argv;
    for (auto& a : argumentos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setsid();
        int nulo = open("/dev/null", O_RDWR);
        if (nulo >= 0) {
            dup2(nulo, 0);
            dup2(nulo, 1);
            dup2(nulo, 2);
        }
        if (!esperaFim) {
            // Double fork: the grandchild is nobody's child here, so nothing waits on it.
            pid_t neto = fork();
            if (neto != 0)
                _exit(neto < 0 ? 127 : 0);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ProcessosPosix final : public Processos {
public:
    explicit ProcessosPosix(ModoExecucao modo) : modo_(modo) {}

    bool CriaProcesso(const std::string& linha) override {
        // Under systemd the service's own processes are killed when it stops: the script
        // runs as a transient unit of its own instead.
        if (modo_ == ModoExecucao::Servico && access("/run/systemd/system", F_OK) == 0 &&
            Destaca({"systemd-run", "--no-block", "--collect", "--quiet", "/bin/sh", "-c", linha},
                    true))
            return true;
        return Destaca({"/bin/sh", "-c", linha}, false);
    }

    [[noreturn]] void Encerra(int codigo) override { std::_Exit(codigo); }

    std::int64_t MemoriaResidente() override {
        std::ifstream statm("/proc/self/statm");
        std::int64_t total = 0, residentes = 0;
        if (!(statm >> total >> residentes))
            return 0;
        return residentes * ::sysconf(_SC_PAGESIZE);
    }

    [[noreturn]] void Reinicia() override {
        if (modo_ == ModoExecucao::Servico)
            std::_Exit(CodigoReinicio);
        // The same executable with the same arguments, as the kernel recorded them.
        std::ifstream arquivo("/proc/self/cmdline", std::ios::binary);
        std::string linha((std::istreambuf_iterator<char>(arquivo)), {});
        std::vector<std::string> argumentos;
        for (std::size_t inicio = 0; inicio < linha.size();) {
            auto fim = linha.find('\0', inicio);
            if (fim == std::string::npos)
                fim = linha.size();
            argumentos.push_back(linha.substr(inicio, fim - inicio));
            inicio = fim + 1;
        }
        std::vector<char*> argv;
        for (auto& a : argumentos)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (!argumentos.empty())
            ::execv("/proc/self/exe", argv.data());
        // Not replaced: end as a failure would, rather than run on with the grown memory.
        std::_Exit(CodigoReinicio);
    }

private:
    ModoExecucao modo_;
};

} // namespace

std::unique_ptr<Processos> CriaProcessos(ModoExecucao modo) {
    return std::make_unique<ProcessosPosix>(modo);
}

std::string LinhaDeComando(const std::string& arquivo, const std::string& parametros) {
    return PalavraShell(arquivo) + " " + parametros;
}

const char* NomeScriptAtualizacao() {
    return "AtuRepli.sh";
}

// The shell reads file names as the file system holds them: UTF-8, LF line ends.
std::string TextoScript(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const auto& linha : linhas)
        texto += linha + "\n";
    return texto;
}

// Under systemd, "systemctl start" returns once the service reported it is ready or
// failed; a build that fails right after is no longer active five seconds later.
std::vector<std::string> LinhasScriptAtualizacao(const ScriptAtualizacao& d) {
    const std::string apagaBackup = "rm -f -- " + PalavraShell(d.backup.string());
    const std::string apagaScript = "rm -f -- " + PalavraShell(d.script.string());
    if (!d.reiniciaServico)
        return {"#!/bin/sh", "sleep 4", apagaBackup, apagaScript, "exit 0"};
    return {"#!/bin/sh",
            "sleep 4",
            "systemctl start tavreplicorda",
            "sleep 5",
            "if systemctl is-active --quiet tavreplicorda; then",
            apagaBackup,
            "else",
            "systemctl stop tavreplicorda",
            "mv -f -- " + PalavraShell(d.backup.string()) + " " +
                PalavraShell(d.executavel.string()),
            "printf '%s\\n' " + PalavraShell(d.falha) + " > " + PalavraShell(d.marcaFalha.string()),
            "systemctl start tavreplicorda",
            "fi",
            apagaScript};
}

} // namespace replicorda::platform
