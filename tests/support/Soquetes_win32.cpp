// The test proxy's sockets under Wine, on Winsock.

#include "Soquetes.h"

#include <stdexcept>
#include <string>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace replicorda::test::sockets {
namespace {

// Sockets cross this interface as int. Converting -1 back gives INVALID_SOCKET, so the failure
// value survives the round trip.
SOCKET S(int s) {
    return static_cast<SOCKET>(s);
}

sockaddr_in Local(unsigned porta) {
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_port = ::htons(static_cast<u_short>(porta));
    e.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return e;
}

} // namespace

// Winsock counts startups, so each Uso pairs one with its cleanup; one must be alive while the
// functions below are called.
Uso::Uso() {
    WSADATA dados;
    ::WSAStartup(MAKEWORD(2, 2), &dados);
}

Uso::~Uso() {
    ::WSACleanup();
}

int Escuta(unsigned& porta) {
    SOCKET escuta = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    auto e = Local(0);
    int tamanho = sizeof e;
    // Binding port 0 lets the system pick a free port, which getsockname then writes into `e`. The
    // chain stops at the first call that fails.
    if (escuta == INVALID_SOCKET ||
        ::bind(escuta, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 ||
        ::listen(escuta, 16) != 0 ||
        ::getsockname(escuta, reinterpret_cast<sockaddr*>(&e), &tamanho) != 0) {
        // Read before closesocket, which can replace the thread's last error.
        const int erro = ::WSAGetLastError();
        if (escuta != INVALID_SOCKET)
            ::closesocket(escuta);
        throw std::runtime_error("Cannot listen on 127.0.0.1 (error " + std::to_string(erro) + ")");
    }
    porta = ::ntohs(e.sin_port);
    return static_cast<int>(escuta);
}

int Aceita(int escuta, int milissegundos) {
    WSAPOLLFD p{S(escuta), POLLRDNORM, 0};
    // Zero is a timeout and a negative result a failure; the caller gets -1 for both.
    if (::WSAPoll(&p, 1, milissegundos) <= 0)
        return -1;
    SOCKET s = ::accept(S(escuta), nullptr, nullptr);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int Conecta(unsigned porta) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return -1;
    auto e = Local(porta);
    if (::connect(s, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) {
        ::closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

void SemAtraso(int s) {
    BOOL um = TRUE;
    ::setsockopt(S(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&um), sizeof um);
}

// A timeout returns true with both flags false; a failed poll returns false and leaves `prontos`
// untouched.
bool Espera(const int (&s)[2], int milissegundos, bool (&prontos)[2]) {
    WSAPOLLFD fds[2] = {{S(s[0]), POLLRDNORM, 0}, {S(s[1]), POLLRDNORM, 0}};
    if (::WSAPoll(fds, 2, milissegundos) < 0)
        return false;
    // Hang-ups and errors also set revents, so a closed connection counts as ready and the next Le
    // reveals it.
    for (int i = 0; i < 2; ++i)
        prontos[i] = fds[i].revents != 0;
    return true;
}

// Returns 0 once the peer has closed its side, -1 on error.
long Le(int s, char* destino, std::size_t tamanho) {
    return ::recv(S(s), destino, static_cast<int>(tamanho), 0);
}

long Escreve(int s, const char* dados, std::size_t tamanho) {
    return ::send(S(s), dados, static_cast<int>(tamanho), 0);
}

// Ends both directions but keeps the handle, which Fecha must still release.
void Desliga(int s) {
    ::shutdown(S(s), SD_BOTH);
}

void Fecha(int s) {
    ::closesocket(S(s));
}

} // namespace replicorda::test::sockets
