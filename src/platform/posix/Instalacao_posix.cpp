// Installing and removing the service as a systemd unit: the unit file in the unit folder
// (REPLICORDA_PASTA_UNIDADES, default /etc/systemd/system), and systemctl only for the
// system's own folder where systemd runs.

#include "platform/Arquivos.h"
#include "platform/Servico.h"
#include "platform/posix/UnidadeSystemd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace replicorda::platform {
namespace {

// Runs a command of the service manager; its output is the failure text.
void Executa(const std::vector<std::string>& argumentos) {
    // Only for the failure message; the command is run from the separate arguments, with no shell
    // to split or expand them.
    std::string linha;
    for (const auto& a : argumentos)
        linha += (linha.empty() ? "" : " ") + a;
    // These pointers refer to the strings in `argumentos`, which outlive the call; execvp needs
    // the null at the end to find where the list stops.
    std::vector<char*> argv;
    for (const auto& a : argumentos)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Close-on-exec drops both pipe ends in the started program, while the dup2 copies at 1 and 2
    // do not inherit the flag and stay open.
    int canal[2];
    if (::pipe2(canal, O_CLOEXEC) != 0)
        throw std::runtime_error(std::strerror(errno));
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(canal[1], 1);
        ::dup2(canal[1], 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(canal[1]);
    std::string saida;
    char buffer[512];
    // The end of input comes only when no write end is open, hence the parent closes its own
    // first. Reading before waitpid matters too: a child with much output would block on a full
    // pipe and never exit.
    for (ssize_t n; (n = ::read(canal[0], buffer, sizeof buffer)) > 0;)
        saida.append(buffer, static_cast<std::size_t>(n));
    ::close(canal[0]);
    int status = 0;
    // The test for a failed fork comes first, because waitpid with -1 would wait for any child. An
    // exit code of 127 from a command that could not be started also ends here.
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        while (!saida.empty() && (saida.back() == '\n' || saida.back() == '\r'))
            saida.pop_back();
        throw std::runtime_error(linha + " failed" + (saida.empty() ? "" : ": " + saida));
    }
}

class InstaladorSystemd final : public InstaladorServico {
public:
    // An empty variable counts as unset. A folder given by the variable turns systemctl off, even
    // if it names the default folder.
    InstaladorSystemd() {
        const char* pasta = std::getenv("REPLICORDA_PASTA_UNIDADES");
        pasta_ = pasta && *pasta ? pasta : "/etc/systemd/system";
        // systemctl only for the system's own folder, and only where systemd runs.
        systemctl_ = !(pasta && *pasta) && ::access("/run/systemd/system", F_OK) == 0;
    }

    // The unit file must exist before daemon-reload, and systemd must have loaded it before
    // enable. The service is enabled for later starts but not started here.
    void Instala(const AtributosServico& a) override {
        auto unidade = Unidade(a.nome);
        if (std::filesystem::exists(unidade))
            throw std::runtime_error("The specified service already exists.");
        const std::string texto = TextoUnidadeSystemd(a);
        try {
            GravaArquivo(unidade, texto);
        } catch (const ErroEntradaSaida& e) {
            throw std::runtime_error(e.what());
        }
        if (systemctl_) {
            try {
                Executa({"systemctl", "daemon-reload"});
                Executa({"systemctl", "enable", a.nome + ".service"});
            } catch (...) {
                // The non-throwing remove keeps a failed cleanup from replacing the systemctl
                // error that is rethrown.
                std::error_code ignorado;
                std::filesystem::remove(unidade, ignorado);
                throw;
            }
        }
    }

    // Disabling comes while the unit file is still there, since systemctl reads from it which
    // links to remove; the reload comes last so that systemd notices the file is gone. If
    // disabling fails, the file stays.
    void Desinstala(const std::string& nome) override {
        auto unidade = Unidade(nome);
        if (!std::filesystem::exists(unidade))
            throw std::runtime_error(
                "The specified service does not exist as an installed service.");
        if (systemctl_)
            Executa({"systemctl", "disable", nome + ".service"});
        std::error_code erro;
        // remove also gives false, without an error, when the file has vanished since the check;
        // that counts as removed.
        if (!std::filesystem::remove(unidade, erro) && erro)
            throw std::runtime_error(erro.message());
        if (systemctl_)
            Executa({"systemctl", "daemon-reload"});
    }

    // Empty when systemctl was used, so there is nothing left for the admin to do by hand.
    std::string Observacao() const override {
        if (systemctl_)
            return "";
        return "Note: systemctl was not run (systemd is not running, or the unit folder is "
               "not the system's); run systemctl daemon-reload and systemctl enable for the "
               "unit in " +
               pasta_.string();
    }

private:
    std::filesystem::path Unidade(const std::string& nome) const {
        return pasta_ / (nome + ".service");
    }

    std::filesystem::path pasta_;
    bool systemctl_ = false;
};

} // namespace

std::unique_ptr<InstaladorServico> CriaInstaladorServico() {
    return std::make_unique<InstaladorSystemd>();
}

} // namespace replicorda::platform
