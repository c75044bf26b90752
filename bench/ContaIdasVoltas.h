#pragma once
// A TCP relay on 127.0.0.1 in front of a local Firebird server's port that counts, for every
// connection passed through it, the round trips the client makes: a run of data from the
// client that follows an answer from the server (or opens the connection) is one trip. The
// client's opening bytes are kept, so that a connection can be told apart by the database
// it attaches (the attach packet carries the database's path or alias as plain text while
// wire encryption is off, as on the benchmark's server), and every trip is filed under the
// wire-protocol operation that opens it.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace replicorda::bench {

class ContaIdasVoltas {
public:
    struct Conexao {
        std::string inicio; // the client's first bytes
        long idasVoltas = 0;
        // Trips by the wire-protocol operation that opens them (the first operation code of
        // the client's run of data; later ones sent along with it ride on the same trip).
        std::map<int, long> porOperacao;
    };

    explicit ContaIdasVoltas(unsigned destino);
    ~ContaIdasVoltas();
    ContaIdasVoltas(const ContaIdasVoltas&) = delete;
    ContaIdasVoltas& operator=(const ContaIdasVoltas&) = delete;

    unsigned Porta() const { return porta_; }
    // Every connection so far, in the order they were accepted; then forgets them.
    std::vector<Conexao> Retira();

private:
    struct Estado;
    void Escuta();
    static void Repassa(int cliente, std::shared_ptr<Estado> estado, unsigned destino,
                        const std::atomic<bool>& parar);

    unsigned destino_;
    int escuta_ = -1;
    unsigned porta_ = 0;
    std::atomic<bool> parar_{false};
    std::mutex mutex_;
    std::vector<std::shared_ptr<Estado>> conexoes_;
    std::vector<std::thread> threads_;
    std::thread thread_;
};

} // namespace replicorda::bench
