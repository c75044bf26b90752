// A newer build of the service that starts and then never gets through a cycle, for the
// self-update's roll-back after its wait under systemd: it tells systemd it is ready, as
// the service does before its first cycle, and then only waits for the stop (SIGTERM or
// SIGINT, ending with 0), so it never leaves the proof the restart script waits for. It is
// not the service's program: CMake gives it the newer build's version, so a station
// installs it, and nothing here reads arguments (it is meant to run under systemd only).

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The notify handshake's "READY=1", sent to the socket systemd names (a leading "@" is the
// abstract name space).
void AvisaPronto() {
    const char* caminho = std::getenv("NOTIFY_SOCKET");
    if (caminho == nullptr || *caminho == '\0')
        return;
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    const std::size_t tamanho = std::strlen(caminho);
    if (tamanho >= sizeof(endereco.sun_path))
        return;
    std::memcpy(endereco.sun_path, caminho, tamanho);
    if (endereco.sun_path[0] == '@')
        endereco.sun_path[0] = '\0';
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return;
    const char mensagem[] = "READY=1";
    ::sendto(s, mensagem, sizeof(mensagem) - 1, 0, reinterpret_cast<const sockaddr*>(&endereco),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + tamanho));
    ::close(s);
}

} // namespace

int main() {
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGTERM);
    sigaddset(&sinais, SIGINT);
    sigprocmask(SIG_BLOCK, &sinais, nullptr);
    AvisaPronto();
    int sinal = 0;
    sigwait(&sinais, &sinal);
    return 0;
}
