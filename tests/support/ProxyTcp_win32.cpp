// The test proxy under Wine, on Winsock: the same as the Linux one, socket for socket.

#include "ProxyTcp.h"

#include <stdexcept>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace replicorda::test {
namespace {

// Socket handles are small numbers under Windows and Wine; the class keeps them as int.
SOCKET S(int s) {
    return static_cast<SOCKET>(s);
}

// Builds the loopback address for a port, in network byte order; the constructor binds to it and
// Escuta connects to it.
sockaddr_in Local(unsigned porta) {
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_port = ::htons(static_cast<u_short>(porta));
    e.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    return e;
}

} // namespace

ProxyTcp::ProxyTcp(unsigned destino, int recusar, Observador observador)
    : destino_(destino), recusar_(recusar), observador_(std::move(observador)) {
    WSADATA dados;
    ::WSAStartup(MAKEWORD(2, 2), &dados);
    SOCKET escuta = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    escuta_ = static_cast<int>(escuta);
    auto e = Local(0);
    int tamanho = sizeof e;
    if (escuta == INVALID_SOCKET ||
        ::bind(escuta, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 ||
        ::listen(escuta, 8) != 0 ||
        ::getsockname(escuta, reinterpret_cast<sockaddr*>(&e), &tamanho) != 0)
        throw std::runtime_error("The test proxy cannot listen");
    // The bind asked for port 0, so the system chose the number and getsockname has put it into e.
    // It is stored before the thread starts, and Porta() can be used as soon as the constructor
    // returns.
    porta_ = ::ntohs(e.sin_port);
    thread_ = std::thread([this] { Escuta(); });
}

ProxyTcp::~ProxyTcp() {
    parar_ = true;
    // The listening thread must have ended before its socket is closed and before conexoes_ is
    // walked, since it uses both without a lock.
    thread_.join();
    ::closesocket(S(escuta_));
    for (auto& t : conexoes_)
        t.join();
    ::WSACleanup();
}

void ProxyTcp::Escuta() {
    while (!parar_) {
        // Waiting at most 100 ms here, instead of blocking in accept, brings the loop back to test
        // parar_ even when no client comes.
        WSAPOLLFD p{S(escuta_), POLLRDNORM, 0};
        if (::WSAPoll(&p, 1, 100) <= 0)
            continue;
        SOCKET cliente = ::accept(S(escuta_), nullptr, nullptr);
        if (cliente == INVALID_SOCKET)
            continue;
        // The count rises before the comparison: with recusar_ 1, the first client is closed at
        // once and the second is passed on.
        if (++aceitas_ <= recusar_) {
            ::closesocket(cliente);
            continue;
        }
        SOCKET servidor = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        auto e = Local(destino_);
        if (servidor == INVALID_SOCKET ||
            ::connect(servidor, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) {
            ::closesocket(cliente);
            if (servidor != INVALID_SOCKET)
                ::closesocket(servidor);
            continue;
        }
        // Small packets go at once, as on a direct connection.
        BOOL um = TRUE;
        ::setsockopt(cliente, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&um),
                     sizeof um);
        ::setsockopt(servidor, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&um),
                     sizeof um);
        // A thread for each pair keeps an idle connection from holding up the next client. Repassa
        // closes both sockets when it ends.
        conexoes_.emplace_back([this, cliente, servidor] {
            Repassa(static_cast<int>(cliente), static_cast<int>(servidor));
        });
    }
}

void ProxyTcp::Repassa(int cliente, int servidor) {
    // Index 0 is the client and 1 the server, so 1 - i is the side that receives what i sent.
    WSAPOLLFD fds[2] = {{S(cliente), POLLRDNORM, 0}, {S(servidor), POLLRDNORM, 0}};
    char buffer[16384];
    for (bool aberta = true; aberta;) {
        if (::WSAPoll(fds, 2, 1000) < 0)
            break;
        for (int i = 0; i < 2 && aberta; ++i) {
            // A hang-up or an error sets revents as data does; recv then returns 0 or less and the
            // connection ends below.
            if (!fds[i].revents)
                continue;
            int n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                aberta = false;
                break;
            }
            if (observador_) {
                // The lock is shared by every connection and both directions, and is released
                // before the send, so a slow receiver does not hold up the observer for the
                // others.
                std::lock_guard trava(mutexObservador_);
                if (observador_(i == 0 ? Sentido::DoCliente : Sentido::DoServidor,
                                std::string_view(buffer, static_cast<size_t>(n))) == Acao::Corta) {
                    aberta = false;
                    break;
                }
            }
            // send may take fewer bytes than asked: if it takes 600 of 1000, the next call starts
            // at buffer + 600 with 400 left.
            for (int feito = 0; feito < n;) {
                int m = ::send(fds[1 - i].fd, buffer + feito, n - feito, 0);
                if (m <= 0) {
                    aberta = false;
                    break;
                }
                feito += m;
            }
        }
    }
    ::closesocket(S(cliente));
    ::closesocket(S(servidor));
}

} // namespace replicorda::test
