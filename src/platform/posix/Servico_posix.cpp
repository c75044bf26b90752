#include "platform/ControladorServico.h"
#include "platform/Servico.h"
#include "platform/posix/Descritor.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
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

// Blocks signals in the calling thread while it lives, then restores the mask it found.
class BloqueioSinais {
public:
    explicit BloqueioSinais(const sigset_t& sinais) {
        pthread_sigmask(SIG_BLOCK, &sinais, &anteriores_);
    }
    ~BloqueioSinais() { pthread_sigmask(SIG_SETMASK, &anteriores_, nullptr); }
    BloqueioSinais(const BloqueioSinais&) = delete;
    BloqueioSinais& operator=(const BloqueioSinais&) = delete;

private:
    sigset_t anteriores_;
};

sigset_t SinaisDeControle() {
    sigset_t sinais;
    sigemptyset(&sinais);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP})
        sigaddset(&sinais, s);
    return sinais;
}

// A descriptor just made, or the failure to receive signals with the system's text.
int Verificado(int fd) {
    if (fd < 0)
        throw std::runtime_error(std::string("Cannot receive signals: ") + std::strerror(errno));
    return fd;
}

// A thread that turns signals into control requests. The signals are blocked in the
// creating thread (and so in every thread created after it) and read from a signalfd.
// Each piece undoes itself, so a constructor that fails halfway leaves nothing behind.
class FonteSinais final : public FonteControles {
public:
    FonteSinais(ControladorServico& controlador, ModoExecucao modo)
        : controlador_(controlador), console_(modo == ModoExecucao::Console) {
        thread_ = std::thread([this] { Laco(); });
    }

    ~FonteSinais() override {
        std::uint64_t um = 1;
        [[maybe_unused]] auto n = ::write(fdFim_.Numero(), &um, sizeof um);
        thread_.join();
        // A request still pending must not end the process by its default action once the
        // mask is restored.
        for (int s : {SIGUSR1, SIGUSR2, SIGHUP})
            std::signal(s, SIG_IGN);
    }

private:
    void Laco() {
        pollfd fds[2] = {{fdSinais_.Numero(), POLLIN, 0}, {fdFim_.Numero(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            signalfd_siginfo info;
            if (::read(fdSinais_.Numero(), &info, sizeof info) != sizeof info)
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
    const bool console_;
    // Declared in the order they are made: destroyed the other way round.
    const sigset_t sinais_ = SinaisDeControle();
    BloqueioSinais bloqueio_{sinais_};
    posix::Descritor fdSinais_{Verificado(::signalfd(-1, &sinais_, SFD_CLOEXEC))};
    posix::Descritor fdFim_{Verificado(::eventfd(0, EFD_CLOEXEC))};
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
           "SIGHUP reports the status again. A stop ends a wait at once and a batch at its next\n"
           "entry; the other requests take effect at the start of a pass.\n";
}

int DespachaServico(const std::function<int()>& servico,
                    const std::function<int(const std::string&)>& iniciadoAMao) {
    return SobGerenciadorServicos() ? servico() : iniciadoAMao("");
}

void MostraMensagem(const std::string& texto, bool falha) {
    (falha ? std::cerr : std::cout) << texto << std::endl;
}

} // namespace replicorda::platform
