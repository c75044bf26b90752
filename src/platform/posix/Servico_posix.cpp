#include "platform/Arquivos.h"
#include "platform/ControladorServico.h"
#include "platform/Servico.h"
#include "platform/posix/UnidadeSystemd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <syslog.h>
#include <systemd/sd-daemon.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Under systemd: SIGTERM is stop, SIGINT is shutdown, SIGUSR1 is pause, SIGUSR2 is
// continue and SIGHUP asks for the status again.

namespace replicorda::platform {
namespace {

class RegistroSyslog final : public RegistroSistema {
public:
    void Erro(const std::string& origem, const std::string& texto) override {
        openlog(origem.c_str(), LOG_PID, LOG_DAEMON);
        syslog(LOG_ERR, "%s", texto.c_str());
        closelog();
    }
};

class RelatorioSystemd final : public RelatorioEstado {
public:
    void Informa(EstadoServico estado) override {
        std::string mensagem = std::string("STATUS=") + NomeEstado(estado);
        if (estado == EstadoServico::Executando)
            mensagem = "READY=1\n" + mensagem;
        else if (estado == EstadoServico::ParadaPendente || estado == EstadoServico::Parado)
            mensagem = "STOPPING=1\n" + mensagem;
        sd_notify(0, mensagem.c_str());
    }
};

// Runs a command of the service manager; its output is the failure text.
void Executa(const std::vector<std::string>& argumentos) {
    std::string linha;
    for (const auto& a : argumentos)
        linha += (linha.empty() ? "" : " ") + a;
    std::vector<char*> argv;
    for (const auto& a : argumentos)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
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
    for (ssize_t n; (n = ::read(canal[0], buffer, sizeof buffer)) > 0;)
        saida.append(buffer, static_cast<std::size_t>(n));
    ::close(canal[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        while (!saida.empty() && (saida.back() == '\n' || saida.back() == '\r'))
            saida.pop_back();
        throw std::runtime_error(linha + " failed" + (saida.empty() ? "" : ": " + saida));
    }
}

class InstaladorSystemd final : public InstaladorServico {
public:
    InstaladorSystemd() {
        const char* pasta = std::getenv("REPLICORDA_PASTA_UNIDADES");
        pasta_ = pasta && *pasta ? pasta : "/etc/systemd/system";
        // systemctl only for the system's own folder, and only where systemd runs.
        systemctl_ = !(pasta && *pasta) && ::access("/run/systemd/system", F_OK) == 0;
    }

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
                std::error_code ignorado;
                std::filesystem::remove(unidade, ignorado);
                throw;
            }
        }
    }

    void Desinstala(const std::string& nome) override {
        auto unidade = Unidade(nome);
        if (!std::filesystem::exists(unidade))
            throw std::runtime_error(
                "The specified service does not exist as an installed service.");
        if (systemctl_)
            Executa({"systemctl", "disable", nome + ".service"});
        std::error_code erro;
        if (!std::filesystem::remove(unidade, erro) && erro)
            throw std::runtime_error(erro.message());
        if (systemctl_)
            Executa({"systemctl", "daemon-reload"});
    }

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

// A thread that turns signals into control requests. The signals are blocked in the
// creating thread (and so in every thread created after it) and read from a signalfd.
class FonteSinais final : public FonteControles {
public:
    FonteSinais(ControladorServico& controlador, ModoExecucao modo) : controlador_(controlador) {
        sigemptyset(&sinais_);
        for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP})
            sigaddset(&sinais_, s);
        pthread_sigmask(SIG_BLOCK, &sinais_, &anteriores_);
        fdSinais_ = ::signalfd(-1, &sinais_, SFD_CLOEXEC);
        fdFim_ = ::eventfd(0, EFD_CLOEXEC);
        if (fdSinais_ < 0 || fdFim_ < 0)
            throw std::runtime_error(std::string("Cannot receive signals: ") +
                                     std::strerror(errno));
        console_ = modo == ModoExecucao::Console;
        thread_ = std::thread([this] { Laco(); });
    }

    ~FonteSinais() override {
        std::uint64_t um = 1;
        [[maybe_unused]] auto n = ::write(fdFim_, &um, sizeof um);
        thread_.join();
        ::close(fdSinais_);
        ::close(fdFim_);
        // A request still pending must not end the process by its default action.
        for (int s : {SIGUSR1, SIGUSR2, SIGHUP})
            std::signal(s, SIG_IGN);
        pthread_sigmask(SIG_SETMASK, &anteriores_, nullptr);
    }

private:
    void Laco() {
        pollfd fds[2] = {{fdSinais_, POLLIN, 0}, {fdFim_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            signalfd_siginfo info;
            if (::read(fdSinais_, &info, sizeof info) != sizeof info)
                continue;
            switch (info.ssi_signo) {
            case SIGTERM:
                controlador_.Posta(Controle::Parar);
                break;
            case SIGINT:
                controlador_.Posta(console_ ? Controle::Parar : Controle::Desligar);
                break;
            case SIGUSR1:
                controlador_.Posta(Controle::Pausar);
                break;
            case SIGUSR2:
                controlador_.Posta(Controle::Continuar);
                break;
            case SIGHUP:
                controlador_.Posta(Controle::Interrogar);
                break;
            }
        }
    }

    ControladorServico& controlador_;
    sigset_t sinais_;
    sigset_t anteriores_;
    int fdSinais_ = -1;
    int fdFim_ = -1;
    bool console_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<RegistroSistema> CriaRegistroSistema() {
    return std::make_unique<RegistroSyslog>();
}

std::unique_ptr<InstaladorServico> CriaInstaladorServico() {
    return std::make_unique<InstaladorSystemd>();
}

std::unique_ptr<RelatorioEstado> CriaRelatorioServico() {
    return std::make_unique<RelatorioSystemd>();
}

std::unique_ptr<FonteControles> CriaFonteControles(ControladorServico& controlador,
                                                   ModoExecucao modo) {
    return std::make_unique<FonteSinais>(controlador, modo);
}

bool SobGerenciadorServicos() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

NomesServico NomesSistema() {
    return {"tavreplicorda", "firebird3.0.service"};
}

const char* AjudaGerenciador() {
    return "Under systemd: SIGTERM stops, SIGINT shuts down, SIGUSR1 pauses, SIGUSR2 continues,\n"
           "SIGHUP reports the status again; every request takes effect at the start of a pass.\n";
}

int DespachaServico(const std::function<int()>& servico,
                    const std::function<int(const std::string&)>& iniciadoAMao) {
    return SobGerenciadorServicos() ? servico() : iniciadoAMao("");
}

void MostraMensagem(const std::string& texto, bool falha) {
    (falha ? std::cerr : std::cout) << texto << std::endl;
}

} // namespace replicorda::platform
