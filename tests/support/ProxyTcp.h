#pragma once
// A TCP proxy on 127.0.0.1 in front of a local port that refuses (closes at once) its
// first connections: a server that fails once and answers the next attempt.

#include <atomic>
#include <thread>
#include <vector>

namespace replicorda::teste {

class ProxyTcp {
public:
    ProxyTcp(unsigned destino, int recusar);
    ~ProxyTcp();
    ProxyTcp(const ProxyTcp&) = delete;
    ProxyTcp& operator=(const ProxyTcp&) = delete;

    unsigned Porta() const { return porta_; }
    int Aceitas() const { return aceitas_; }

private:
    void Escuta();
    static void Repassa(int cliente, int servidor);

    unsigned destino_;
    int recusar_;
    int escuta_ = -1;
    unsigned porta_ = 0;
    std::atomic<bool> parar_{false};
    std::atomic<int> aceitas_{0};
    std::thread thread_;
    std::vector<std::thread> conexoes_;
};

} // namespace replicorda::teste
