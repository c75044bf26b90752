/*
 * Carries the harness's loopback connections over POSIX sockets. A listening socket is made first
 * and tells its port; connections are then accepted or opened, watched in pairs and read or
 * written through plain descriptors. No state is kept between calls, so the caller owns each
 * descriptor until it closes it.
 */
#include "Soquetes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace replicorda::test::sockets {
namespace {

sockaddr_in Local(unsigned porta) {
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_port = htons(static_cast<uint16_t>(porta));
    e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return e;
}

} // namespace

Uso::Uso() = default;
Uso::~Uso() = default;

int Escuta(unsigned& porta) {
    int escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto e = Local(0);
    socklen_t tamanho = sizeof e;
    // Port 0 lets the system pick a free one; getsockname then writes the choice into e.
    if (escuta < 0 || ::bind(escuta, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 ||
        ::listen(escuta, 16) != 0 ||
        ::getsockname(escuta, reinterpret_cast<sockaddr*>(&e), &tamanho) != 0) {
        // Saved before close, which may change errno.
        const int erro = errno;
        if (escuta >= 0)
            ::close(escuta);
        throw std::runtime_error(std::string("Cannot listen on 127.0.0.1: ") + std::strerror(erro));
    }
    porta = ntohs(e.sin_port);
    return escuta;
}

int Aceita(int escuta, int milissegundos) {
    pollfd p{escuta, POLLIN, 0};
    // A timeout and a poll error both end as -1.
    if (::poll(&p, 1, milissegundos) <= 0)
        return -1;
    return ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
}

int Conecta(unsigned porta) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto e = Local(porta);
    if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void SemAtraso(int s) {
    int um = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
}

bool Espera(const int (&s)[2], int milissegundos, bool (&prontos)[2]) {
    pollfd fds[2] = {{s[0], POLLIN, 0}, {s[1], POLLIN, 0}};
    if (::poll(fds, 2, milissegundos) < 0)
        return false;
    // Any event counts, not just POLLIN, so a hang-up also sends the caller to read and find the
    // end. On a timeout both are false and the result is still true.
    for (int i = 0; i < 2; ++i)
        prontos[i] = fds[i].revents != 0;
    return true;
}

long Le(int s, char* destino, std::size_t tamanho) {
    return ::read(s, destino, tamanho);
}

long Escreve(int s, const char* dados, std::size_t tamanho) {
    // May write fewer bytes than asked; the result tells how many.
    return ::write(s, dados, tamanho);
}

void Desliga(int s) {
    ::shutdown(s, SHUT_RDWR);
}

void Fecha(int s) {
    ::close(s);
}

} // namespace replicorda::test::sockets
