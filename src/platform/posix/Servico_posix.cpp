#include "platform/ControladorServico.h"
#include "platform/Servico.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <syslog.h>
#include <systemd/sd-daemon.h>
#include <thread>
#include <unistd.h>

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
