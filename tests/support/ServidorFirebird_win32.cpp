// The test server under Wine: started, stopped and scripted by the Linux program that
// scripts/test-windows.sh runs (tests/support/ServidorParaWine.cpp), over a TCP link to
// it; the server lives as long as that link. The database files are on the Linux side,
// seen here through Z:, the drive of this machine's root.

#include "ServidorFirebird.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace replicorda::test {
namespace fs = std::filesystem;
namespace {

SOCKET Soquete(std::intptr_t canal) {
    return static_cast<SOCKET>(canal);
}

void EnviaTudo(SOCKET s, const std::string& dados) {
    // send may take only part of the data; the loop goes on from the first byte not yet sent.
    for (std::size_t enviados = 0; enviados < dados.size();) {
        int n = ::send(s, dados.data() + enviados, static_cast<int>(dados.size() - enviados), 0);
        if (n <= 0)
            throw std::runtime_error("The link to the Linux test server was lost (send: " +
                                     std::to_string(::WSAGetLastError()) + ")");
        enviados += static_cast<std::size_t>(n);
    }
}

void LeTudo(SOCKET s, char* p, std::size_t n) {
    while (n > 0) {
        // One recv may bring less than was asked for. Zero means that the other side closed the
        // link, which is an error here since a caller is still owed n bytes.
        int lidos = ::recv(s, p, static_cast<int>(n), 0);
        if (lidos <= 0)
            throw std::runtime_error("The link to the Linux test server was lost (recv: " +
                                     std::to_string(::WSAGetLastError()) + ")");
        p += lidos;
        n -= static_cast<std::size_t>(lidos);
    }
}

// One request, answered by its results; a failure on the Linux side is thrown with its text.
std::vector<std::string> Pede(std::intptr_t canal, const std::vector<std::string>& campos) {
    // Strictly one request, then one answer, on the same link. {"ATIVO"} goes out as "5", a line
    // feed and ATIVO; a running server answers "4", a line feed, then OK, a NUL and 1.
    const SOCKET s = Soquete(canal);
    std::string corpo;
    // The separator is built with a count because a "\0" literal would be read as an empty string
    // and the fields would run together.
    for (std::size_t i = 0; i < campos.size(); ++i)
        corpo += (i ? std::string(1, '\0') : std::string()) + campos[i];
    EnviaTudo(s, std::to_string(corpo.size()) + "\n" + corpo);

    std::string tamanho;
    // Read a byte at a time so as to stop exactly at the line feed and leave the payload for the
    // next read.
    for (char c = 0;;) {
        LeTudo(s, &c, 1);
        if (c == '\n')
            break;
        tamanho += c;
    }
    std::string resposta(std::stoul(tamanho), '\0');
    if (!resposta.empty())
        LeTudo(s, resposta.data(), resposta.size());
    std::vector<std::string> resultado;
    for (std::size_t inicio = 0;;) {
        auto fim = resposta.find('\0', inicio);
        // For the last field fim is npos and the count becomes huge; substr cuts it at the end of
        // the text. An empty payload still gives one empty field, so at(0) below has something to
        // read.
        resultado.push_back(resposta.substr(inicio, fim - inicio));
        if (fim == std::string::npos)
            break;
        inicio = fim + 1;
    }
    // Whatever type the failure had on the Linux side, here it becomes a runtime_error.
    if (resultado.at(0) != "OK")
        throw std::runtime_error(resultado.size() > 1 ? resultado[1] : "The Linux side failed");
    // Drops the "OK", so that callers count the results from 0.
    resultado.erase(resultado.begin());
    return resultado;
}

} // namespace

std::string CaminhoNoServidor(const std::string& caminho) {
    std::string r = caminho;
    for (char& c : r)
        if (c == '\\')
            c = '/';
    // Only the two characters of the drive go and the slash stays: Z:\tmp\a.fdb becomes
    // /tmp/a.fdb. Paths on other drives merely get forward slashes.
    if (r.size() >= 3 && (r[0] == 'Z' || r[0] == 'z') && r[1] == ':' && r[2] == '/')
        r.erase(0, 2);
    return r;
}

// The passwords are the Linux side's to choose.
ServidorFirebird::ServidorFirebird(std::string,
                                   const std::map<std::string, std::string, std::less<>>&) {
    const char* porta = std::getenv("REPLICORDA_SERVIDOR_WINE");
    if (!porta || !*porta)
        throw std::runtime_error("No Firebird server for the Windows tests: run them through "
                                 "scripts/test-windows.sh, which sets REPLICORDA_SERVIDOR_WINE");
    WSADATA dados;
    if (::WSAStartup(MAKEWORD(2, 2), &dados) != 0)
        throw std::runtime_error("WSAStartup failed");
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_port = ::htons(static_cast<u_short>(std::stoul(porta)));
    endereco.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET ||
        ::connect(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0) {
        // Saved before the clean-up calls, which may change the last error.
        const int erro = ::WSAGetLastError();
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        ::WSACleanup();
        throw std::runtime_error("Cannot reach the Linux test server's program on port " +
                                 std::string(porta) + " (" + std::to_string(erro) + ")");
    }
    canal_ = static_cast<std::intptr_t>(s);
    // A constructor that throws gets no destructor call, so the link is closed here. If the Linux
    // side could not start its server, the "ERRO" it sends unasked is read as the answer to INFO
    // and its text is thrown.
    try {
        auto info = Pede(canal_, {"INFO"});
        porta_ = static_cast<unsigned>(std::stoul(info.at(0)));
        // The Linux path seen from Wine; CaminhoNoServidor takes the prefix off again when a path
        // goes back.
        pasta_ = "Z:" + info.at(1);
        senhas_["ZAVRE"] = info.at(2);
        senhas_["SYSDBA"] = info.at(3);
        senhas_["COFRE"] = info.at(4);
    } catch (...) {
        Para();
        throw;
    }
}

ServidorFirebird::~ServidorFirebird() {
    Para();
}

// Closing the link stops the server and removes its folder on the Linux side.
void ServidorFirebird::Para() noexcept {
    if (canal_ != -1) {
        ::closesocket(Soquete(canal_));
        ::WSACleanup();
        // Makes a second call do nothing, and so keeps WSACleanup matched to the one WSAStartup.
        canal_ = -1;
    }
}

fs::path ServidorFirebird::CriaBanco(const fs::path& arquivo, const fs::path& fixture,
                                     std::string_view usuario) {
    return CriaBanco(arquivo, std::vector<fs::path>{fixture}, usuario);
}

fs::path ServidorFirebird::CriaBanco(const fs::path& arquivo, const std::vector<fs::path>& fixtures,
                                     std::string_view usuario) {
    std::vector<std::string> pedido{"CRIA", CaminhoNoServidor(arquivo.string()),
                                    std::string(usuario)};
    for (const auto& fixture : fixtures) {
        // Checked on this side so that a missing script is an invalid_argument; reported by the
        // Linux program it would arrive as a runtime_error.
        if (!fs::exists(fixture))
            throw std::invalid_argument("No fixture " + fixture.string());
        pedido.push_back(CaminhoNoServidor(fixture.string()));
    }
    Pede(canal_, pedido);
    // The caller gets its own path back, usable under Wine, and not the Linux path in the answer.
    return arquivo;
}

void ServidorFirebird::ExecutaScript(const fs::path& banco, const std::string& script,
                                     std::string_view usuario) {
    Pede(canal_, {"SCRIPT", CaminhoNoServidor(banco.string()), script, std::string(usuario)});
}

bool ServidorFirebird::Ativo() const {
    // A lost link throws; false means that the Linux side answered and the server is down.
    return Pede(canal_, {"ATIVO"}).at(0) == "1";
}

void ServidorFirebird::Mata() {
    // Kills the server but keeps the link, which Inicia needs.
    Pede(canal_, {"MATA"});
}

void ServidorFirebird::Inicia() {
    Pede(canal_, {"INICIA"});
}

} // namespace replicorda::test
