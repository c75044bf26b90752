/*
 * Passes TCP traffic between clients and a local server and counts the client's round trips on the
 * way. One thread accepts connections; for each it records a shared state and starts a relay
 * thread, which connects to the destination port and copies bytes in both directions. A relay
 * updates its counts under the state's own mutex, and Retira copies them out while traffic may
 * still be flowing. A single stop flag ends the threads, which look at it at least every 100 ms or
 * so while their sockets are quiet.
 */
#include "ContaIdasVoltas.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace replicorda::bench {
namespace {

constexpr std::size_t TamanhoInicio = 2048;

// Closes a socket when the relay of its connection ends.
class Soquete {
public:
    // Takes ownership of the descriptor. A negative one, from a failed socket(), is accepted and
    // simply not closed.
    explicit Soquete(int fd) : fd_(fd) {}
    ~Soquete() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Soquete(const Soquete&) = delete;
    Soquete& operator=(const Soquete&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// send() may take only part of the data, so it is repeated from where it stopped. MSG_NOSIGNAL
// turns writing to a closed connection into an error return instead of a SIGPIPE, which would end
// the whole process.
bool EscreveTudo(int fd, const char* dados, std::size_t tamanho) {
    while (tamanho > 0) {
        ssize_t n = ::send(fd, dados, tamanho, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        dados += n;
        tamanho -= static_cast<std::size_t>(n);
    }
    return true;
}

// Turns off Nagle's algorithm, which could hold back small packets and add the relay's own delay
// to what is being measured.
void SemAtraso(int fd) {
    int um = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
}

} // namespace

// Owned jointly by the list and the relay thread, so it outlives whichever lets go first.
struct ContaIdasVoltas::Estado {
    std::mutex mutex;
    Conexao conexao;
};

// Binding leaves the port at 0, so the system picks a free one and getsockname reads it back for
// Porta(). The accept thread starts last, when everything it uses is set.
ContaIdasVoltas::ContaIdasVoltas(unsigned destino) : destino_(destino) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (escuta_ < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::listen(escuta_, 64) != 0 ||
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
        // Saved before close(), which may overwrite errno.
        const std::string erro = std::strerror(errno);
        ::close(escuta_);
        throw std::runtime_error("The round-trip counter cannot listen: " + erro);
    }
    porta_ = ntohs(endereco.sin_port);
    thread_ = std::thread([this] { Escuta(); });
}

// The accept thread is joined first because it appends to threads_; after that the list can no
// longer grow while it is walked. The listening socket is closed once nothing polls it.
ContaIdasVoltas::~ContaIdasVoltas() {
    parar_ = true;
    thread_.join();
    for (auto& t : threads_)
        t.join();
    ::close(escuta_);
}

// Locks are taken in the order list, then connection; relays take only the latter, so they cannot
// deadlock with this. A connection still open when it is forgotten goes on being relayed, but its
// later trips are not reported.
std::vector<ContaIdasVoltas::Conexao> ContaIdasVoltas::Retira() {
    std::lock_guard trava(mutex_);
    std::vector<Conexao> r;
    for (const auto& e : conexoes_) {
        std::lock_guard travaConexao(e->mutex);
        r.push_back(e->conexao);
    }
    conexoes_.clear();
    return r;
}

void ContaIdasVoltas::Escuta() {
    while (!parar_) {
        pollfd p{escuta_, POLLIN, 0};
        // The timeout is what lets the loop notice parar_ when no client comes.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int cliente = ::accept(escuta_, nullptr, nullptr);
        if (cliente < 0)
            continue;
        auto estado = std::make_shared<Estado>();
        std::lock_guard trava(mutex_);
        conexoes_.push_back(estado);
        // std::thread copies its arguments and an atomic cannot be copied, hence cref. The flag
        // stays valid because the destructor joins the relays.
        threads_.emplace_back(Repassa, cliente, estado, destino_, std::cref(parar_));
    }
}

// Every return closes both sockets, which is how the end of one side reaches the other.
void ContaIdasVoltas::Repassa(int fdCliente, std::shared_ptr<Estado> estado, unsigned destino,
                              const std::atomic<bool>& parar) {
    Soquete cliente(fdCliente);
    Soquete servidor(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endereco.sin_port = htons(static_cast<std::uint16_t>(destino));
    if (servidor.Fd() < 0 ||
        ::connect(servidor.Fd(), reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0)
        return;
    SemAtraso(cliente.Fd());
    SemAtraso(servidor.Fd());
    bool servidorRespondeu = true; // the client's first bytes open the first trip
    char buffer[65536];
    while (!parar) {
        pollfd p[2] = {{cliente.Fd(), POLLIN, 0}, {servidor.Fd(), POLLIN, 0}};
        int n = ::poll(p, 2, 100);
        if (n < 0 && errno != EINTR)
            return;
        if (n <= 0)
            continue;
        // Hang-ups and errors also set revents; recv then returns 0 or less and the relay ends.
        if (p[0].revents) {
            ssize_t lidos = ::recv(cliente.Fd(), buffer, sizeof buffer, 0);
            if (lidos <= 0)
                return;
            {
                std::lock_guard trava(estado->mutex);
                auto& c = estado->conexao;
                // Only the first data after an answer counts. Two packets from the client, an
                // answer and one more packet make 2 trips, not 3.
                if (servidorRespondeu) {
                    ++c.idasVoltas;
                    // Operation codes are 32-bit big-endian integers (XDR).
                    int operacao = -1;
                    // A first read shorter than 4 bytes is filed under -1. Bytes 00 00 00 13
                    // (hexadecimal) give operation 19.
                    if (lidos >= 4)
                        operacao = (static_cast<unsigned char>(buffer[0]) << 24) |
                                   (static_cast<unsigned char>(buffer[1]) << 16) |
                                   (static_cast<unsigned char>(buffer[2]) << 8) |
                                   static_cast<unsigned char>(buffer[3]);
                    ++c.porOperacao[operacao];
                }
                if (c.inicio.size() < TamanhoInicio)
                    c.inicio.append(buffer, std::min(static_cast<std::size_t>(lidos),
                                                     TamanhoInicio - c.inicio.size()));
            }
            servidorRespondeu = false;
            if (!EscreveTudo(servidor.Fd(), buffer, static_cast<std::size_t>(lidos)))
                return;
        }
        if (p[1].revents) {
            ssize_t lidos = ::recv(servidor.Fd(), buffer, sizeof buffer, 0);
            if (lidos <= 0)
                return;
            servidorRespondeu = true;
            if (!EscreveTudo(cliente.Fd(), buffer, static_cast<std::size_t>(lidos)))
                return;
        }
    }
}

} // namespace replicorda::bench
