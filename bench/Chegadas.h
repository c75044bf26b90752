#pragma once
// When a head-office entry reaches a till, for the stations benchmark. Every PDV database
// gets a benchmark-only table and a trigger on BARRAS that records the moment each bar code
// row is written there (the cycle's upsert; its commit follows in the same cycle). Chegadas
// reads those moments, converted to this process's clock (the PDV server's clock is the same
// machine's, its offset measured at the start), through one connection per PDV kept open.
// Two measurements use it: the latency of single entries fed at random moments for random
// registers, each its own committed transaction on the head office, and the stampede, one
// head-office transaction queueing an entry for every register. Both count the head office
// server's attachments (its TCP connections, read from /proc, at no cost to the server).

#include "ServidorFirebird.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/types.h>
#include <vector>

namespace replicorda::bench {

using Instante = std::chrono::system_clock::time_point;

// The PDV side's table and trigger (isql script), run once per PDV before the stations start.
std::string ScriptChegadas();

// Bar code number `n` of the benchmark's catalogue (1 to 20,000), as BARRAS holds it.
std::string CodigoDeBarras(int n);

// Established TCP connections to `porta` on 127.0.0.1, seen from the server's side.
int ConexoesNaPorta(unsigned porta);

class Chegadas {
public:
    // `pdvs[i]`: the PDV database of register i + 1 on `loja`, which already holds the table.
    Chegadas(test::ServidorFirebird& loja, const std::vector<std::filesystem::path>& pdvs);
    ~Chegadas();
    Chegadas(const Chegadas&) = delete;
    Chegadas& operator=(const Chegadas&) = delete;

    // The first moment at or after `desde` when bar code `codigo` reached register `caixa`'s
    // PDV (committed there), if it has.
    std::optional<Instante> Chegada(int caixa, const std::string& codigo, Instante desde);
    // The PDV server's clock minus this process's, in ms, and the round trip it was read in.
    double DesvioMs() const { return desvioMs_; }
    double IdaVoltaMs() const { return idaVoltaMs_; }

private:
    struct Conexoes;
    std::unique_ptr<Conexoes> conexoes_;
    double desvioMs_ = 0;
    double idaVoltaMs_ = 0;
};

// The head office the entries are queued on.
struct Central {
    test::ServidorFirebird& servidor;
    std::filesystem::path base;
    pid_t pid;
};

struct Latencias {
    int enviadas = 0;
    int chegaram = 0;
    double medianaMs = 0, p99Ms = 0, piorMs = 0;
};

// Queues `entradas` single BARRAS entries, each for a register drawn from 1 to `estacoes`,
// with a gap drawn from 0 to 1 s before each, each its own committed transaction; then waits
// (at most `espera` after the last) for all of them to reach their PDVs. The latency of one
// is its arrival less the moment its commit returned. Bar codes from `primeiroCodigo` on.
Latencias MedeLatencia(Central& central, Chegadas& chegadas, int estacoes, int entradas,
                       int primeiroCodigo, std::chrono::seconds espera, std::mt19937& sorteio);

struct Estouro {
    int estacoes = 0;
    int chegaram = 0;
    double primeiraS = 0, medianaS = 0, ultimaS = 0; // arrivals after the commit
    double cpuMs = 0;   // head office server CPU from the commit until the last arrival + 1 s
    double janelaS = 0; // that window
    int conexoesAntes = 0, picoConexoes = 0;
};

// One head-office transaction queueing one BARRAS entry (bar code `codigo`) for each of
// registers 1 to `estacoes`; waits at most `espera` for every arrival, sampling the head
// office's connections every 10 ms.
Estouro MedeEstouro(Central& central, Chegadas& chegadas, int estacoes, int codigo,
                    std::chrono::seconds espera);

} // namespace replicorda::bench
