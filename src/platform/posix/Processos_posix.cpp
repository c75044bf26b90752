#include "platform/Processos.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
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
bool Destaca(std::vector<std::string> argumentos, bool esperaFim,
             const std::filesystem::path& pasta) {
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
        if (!pasta.empty() && ::chdir(pasta.c_str()) != 0)
            _exit(127);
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

    bool CriaProcesso(const std::string& linha, const std::filesystem::path& pasta) override {
        // Under systemd the service's own processes are killed when it stops: the script
        // runs as a transient unit of its own instead.
        if (modo_ == ModoExecucao::Servico && access("/run/systemd/system", F_OK) == 0 &&
            Destaca({"systemd-run", "--no-block", "--collect", "--quiet", "/bin/sh", "-c", linha},
                    true, {}))
            return true;
        return Destaca({"/bin/sh", "-c", linha}, false, pasta);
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

bool ProcessoExiste(unsigned long pid) {
    if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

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

// Under systemd the script runs as a transient unit of its own (systemd-run), so stopping
// and starting the service does not end it. "systemctl start" returns once the service
// reported it is ready; a build that fails later is seen inactive ("activating" while
// systemd waits to restart it, "failed") before its proof comes.
std::vector<std::string> LinhasScriptAtualizacao(const ScriptAtualizacao& d) {
    const std::string backup = PalavraShell(d.backup.string());
    const std::string prova = PalavraShell(d.prova.string());
    const std::string provado =
        "[ \"$(cat -- " + prova + " 2> /dev/null)\" = " + PalavraShell(d.versao) + " ]";
    const std::string espera = std::to_string(std::max(d.esperaSegundos, 0));
    std::vector<std::string> linhas{"#!/bin/sh", "sleep 4", "rm -f -- " + prova};
    if (d.reiniciaServico) {
        linhas.insert(linhas.end(),
                      {"systemctl start tavreplicorda", "fim=$(($(date +%s) + " + espera + "))",
                       "while ! " + provado + "; do",
                       "    systemctl is-active --quiet tavreplicorda || break",
                       "    [ \"$(date +%s)\" -lt \"$fim\" ] || break", "    sleep 1", "done"});
    } else {
        // timeout's second signal ends a build that does not end on the first.
        linhas.push_back("timeout -k 10 " + espera + " " + PalavraShell(d.executavel.string()) +
                         " --once > /dev/null 2>&1 < /dev/null");
    }
    linhas.insert(linhas.end(), {"if " + provado + "; then", "    rm -f -- " + backup, "else"});
    if (d.reiniciaServico)
        linhas.push_back("    systemctl stop tavreplicorda");
    linhas.insert(linhas.end(),
                  {"    mv -f -- " + backup + " " + PalavraShell(d.executavel.string()),
                   "    printf '%s\\n' " + PalavraShell(d.falha) + " > " +
                       PalavraShell(d.marcaFalha.string())});
    if (d.reiniciaServico)
        linhas.push_back("    systemctl start tavreplicorda");
    linhas.insert(linhas.end(),
                  {"fi", "rm -f -- " + prova, "rm -f -- " + PalavraShell(d.script.string())});
    return linhas;
}

} // namespace replicorda::platform
