#pragma once
// A TCP proxy on 127.0.0.1 in front of a local port that refuses (closes at once) its
// first connections: a server that fails once and answers the next attempt. An observer
// sees every piece of data before it is passed on, either way, and may cut that
// connection there: a link or a server that dies at a chosen point.

#include "Soquetes.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace replicorda::test {

class ProxyTcp {
public:
    enum class Acao { Repassa, Corta };
    enum class Sentido { DoCliente, DoServidor };
    // Called on the proxy's threads, one call at a time.
    using Observador = std::function<Acao(Sentido, std::string_view dados)>;

    ProxyTcp(unsigned destino, int recusar, Observador observador = {});
    ~ProxyTcp();
    ProxyTcp(const ProxyTcp&) = delete;
    ProxyTcp& operator=(const ProxyTcp&) = delete;

    unsigned Porta() const { return porta_; }
    int Aceitas() const { return aceitas_; }
    // Cuts every connection open now (within a second), idle ones included, as a link that
    // goes down; later connections pass as before.
    void CortaTodas() { ++geracao_; }

private:
    void Escuta();
    void Repassa(int cliente, int servidor);

    sockets::Uso uso_;
    unsigned destino_;
    int recusar_;
    int escuta_ = -1;
    unsigned porta_ = 0;
    std::atomic<bool> parar_{false};
    std::atomic<int> aceitas_{0};
    std::atomic<int> geracao_{0};
    Observador observador_;
    std::mutex mutexObservador_;
    std::thread thread_;
    std::vector<std::thread> conexoes_;
};

} // namespace replicorda::test
