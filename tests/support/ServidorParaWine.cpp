// The Linux side of the Windows tests' Firebird servers. A test program under Wine cannot
// start a Linux server itself, so scripts/test-windows.sh runs this program, which listens
// on a port of 127.0.0.1 (printed as its first line of output) and gives each connection a
// private server of its own (tests/support/ServidorFirebird), stopped when the connection
// closes, that is when the test program ends, even by a crash.
//
// Messages both ways: the payload's length in decimal, a line feed, then the payload, whose
// fields are separated by NUL bytes. Each request is answered by "OK" or "ERRO" followed by
// its results or the failure's text. Requests:
//   INFO                          -> port, instance folder, ZAVRE's, SYSDBA's and COFRE's
//                                    passwords
//   CRIA arquivo usuario fixture... -> the database's path (the fixtures run in order)
//   SCRIPT banco script usuario
//   ATIVO                         -> "1" or "0"
//   MATA, INICIA
// Paths are the server's own (Linux paths, UTF-8). Ends when its standard input closes.
// REPLICORDA_TESTE_SENHA_ZAVRE, _SYSDBA and _COFRE, when set, are the
// servers' passwords: Wine's service manager gives services the system environment it read
// at boot, so a service under test can only know passwords fixed before it.

#include "ServidorFirebird.h"
#include "Soquetes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using replicorda::test::ServidorFirebird;
namespace sockets = replicorda::test::sockets;

bool LeTudo(int s, char* p, std::size_t n) {
    while (n > 0) {
        ssize_t lidos = ::recv(s, p, n, 0);
        if (lidos < 0 && errno == EINTR)
            continue;
        if (lidos <= 0)
            return false;
        p += lidos;
        n -= static_cast<std::size_t>(lidos);
    }
    return true;
}

std::optional<std::vector<std::string>> Recebe(int s) {
    std::string tamanho;
    char c = 0;
    while (true) {
        if (!LeTudo(s, &c, 1))
            return std::nullopt;
        if (c == '\n')
            break;
        tamanho += c;
    }
    std::string corpo(std::stoul(tamanho), '\0');
    if (!corpo.empty() && !LeTudo(s, corpo.data(), corpo.size()))
        return std::nullopt;
    std::vector<std::string> campos;
    std::size_t inicio = 0;
    while (true) {
        auto fim = corpo.find('\0', inicio);
        campos.push_back(corpo.substr(inicio, fim - inicio));
        if (fim == std::string::npos)
            break;
        inicio = fim + 1;
    }
    return campos;
}

bool Envia(int s, const std::vector<std::string>& campos) {
    std::string corpo;
    for (std::size_t i = 0; i < campos.size(); ++i)
        corpo += (i ? std::string(1, '\0') : std::string()) + campos[i];
    std::string mensagem = std::to_string(corpo.size()) + "\n" + corpo;
    for (std::size_t enviados = 0; enviados < mensagem.size();) {
        ssize_t n = ::send(s, mensagem.data() + enviados, mensagem.size() - enviados, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        enviados += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::string> Atende(std::optional<ServidorFirebird>& servidor,
                                const std::vector<std::string>& pedido) {
    const std::string& nome = pedido.at(0);
    if (nome == "INFO")
        return {"OK",
                std::to_string(servidor->Porta()),
                servidor->Pasta().string(),
                servidor->Senha("ZAVRE"),
                servidor->Senha("SYSDBA"),
                servidor->Senha("COFRE")};
    if (nome == "CRIA") {
        const std::vector<std::filesystem::path> fixtures(pedido.begin() + 3, pedido.end());
        if (fixtures.empty())
            return {"ERRO", "CRIA names no fixture"};
        return {"OK", servidor->CriaBanco(pedido.at(1), fixtures, pedido.at(2)).string()};
    }
    if (nome == "SCRIPT") {
        servidor->ExecutaScript(pedido.at(1), pedido.at(2), pedido.at(3));
        return {"OK"};
    }
    if (nome == "ATIVO")
        return {"OK", servidor->Ativo() ? "1" : "0"};
    if (nome == "MATA") {
        servidor->Mata();
        return {"OK"};
    }
    if (nome == "INICIA") {
        servidor->Inicia();
        return {"OK"};
    }
    return {"ERRO", "Unknown request " + nome};
}

// One test program: its server lives as long as its connection.
void Conexao(int s) {
    std::optional<ServidorFirebird> servidor;
    try {
        std::map<std::string, std::string, std::less<>> senhas;
        for (const char* usuario : {"ZAVRE", "SYSDBA", "COFRE"})
            if (const char* dada =
                    std::getenv(("REPLICORDA_TESTE_SENHA_" + std::string(usuario)).c_str()))
                senhas[usuario] = dada;
        servidor.emplace("Disabled", senhas);
    } catch (const std::exception& e) {
        Envia(s, {"ERRO", e.what()});
        ::close(s);
        return;
    }
    while (auto pedido = Recebe(s)) {
        std::vector<std::string> resposta;
        try {
            resposta = Atende(servidor, *pedido);
        } catch (const std::exception& e) {
            resposta = {"ERRO", e.what()};
        }
        if (!Envia(s, resposta))
            break;
    }
    servidor.reset();
    ::close(s);
}

} // namespace

int main() {
    unsigned porta = 0;
    int escuta = -1;
    try {
        escuta = sockets::Escuta(porta);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << porta << std::endl;

    // Each connection on a thread of its own, which is also the parent of its server (a
    // server started with PR_SET_PDEATHSIG dies with the thread that started it).
    std::thread([escuta] {
        while (true) {
            int s = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            std::thread(Conexao, s).detach();
        }
    }).detach();

    char c = 0;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
