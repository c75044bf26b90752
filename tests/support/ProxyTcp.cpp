#include "ProxyTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace replicorda::test {
namespace {

sockaddr_in Local(unsigned porta) {
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_port = htons(static_cast<uint16_t>(porta));
    e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return e;
}

} // namespace

ProxyTcp::ProxyTcp(unsigned destino, int recusar, Observador observador)
    : destino_(destino), recusar_(recusar), observador_(std::move(observador)) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto e = Local(0);
    socklen_t tamanho = sizeof e;
    if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 ||
        ::listen(escuta_, 8) != 0 ||
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&e), &tamanho) != 0)
        throw std::runtime_error("The test proxy cannot listen");
    porta_ = ntohs(e.sin_port);
    thread_ = std::thread([this] { Escuta(); });
}

ProxyTcp::~ProxyTcp() {
    parar_ = true;
    ::shutdown(escuta_, SHUT_RDWR);
    thread_.join();
    ::close(escuta_);
    for (auto& t : conexoes_)
        t.join();
}

void ProxyTcp::Escuta() {
    while (!parar_) {
        pollfd p{escuta_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int cliente = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
        if (cliente < 0)
            continue;
        if (++aceitas_ <= recusar_) {
            ::close(cliente);
            continue;
        }
        int servidor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto e = Local(destino_);
        if (servidor < 0 || ::connect(servidor, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) {
            ::close(cliente);
            if (servidor >= 0)
                ::close(servidor);
            continue;
        }
        // Small packets go at once, as on a direct connection.
        int um = 1;
        ::setsockopt(cliente, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
        ::setsockopt(servidor, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
        conexoes_.emplace_back([this, cliente, servidor] { Repassa(cliente, servidor); });
    }
}

void ProxyTcp::Repassa(int cliente, int servidor) {
    pollfd fds[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
    char buffer[16384];
    for (bool aberta = true; aberta;) {
        if (::poll(fds, 2, 1000) < 0)
            break;
        for (int i = 0; i < 2 && aberta; ++i) {
            if (!fds[i].revents)
                continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                aberta = false;
                break;
            }
            if (observador_) {
                std::lock_guard trava(mutexObservador_);
                if (observador_(i == 0 ? Sentido::DoCliente : Sentido::DoServidor,
                                std::string_view(buffer, static_cast<size_t>(n))) == Acao::Corta) {
                    aberta = false;
                    break;
                }
            }
            for (ssize_t feito = 0; feito < n;) {
                ssize_t m = ::write(fds[1 - i].fd, buffer + feito, static_cast<size_t>(n - feito));
                if (m <= 0) {
                    aberta = false;
                    break;
                }
                feito += m;
            }
        }
    }
    ::close(cliente);
    ::close(servidor);
}

} // namespace replicorda::test
