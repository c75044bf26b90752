#pragma once
// Round trips of one program's cycle, by connection (vault, server, PDV), from what the
// round-trip counter saw; and the breakdown table of several counted runs: the empty cycle,
// and per entry for each kind, less the empty cycle.

#include "Cenarios.h"
#include "ContaIdasVoltas.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace replicorda::bench {

struct IdasVoltas {
    long cofre = 0, servidor = 0, pdv = 0, outras = 0;
    int conexoes = 0;
    // Trips by connection ("vault", "server", "PDV") and opening operation.
    std::map<std::pair<std::string, int>, long> porPasso;
    long Total() const { return cofre + servidor + pdv + outras; }
};

// Sorts the counter's connections by the database each attached: the vault alias, the
// server's or the PDV's file name.
IdasVoltas Classifica(const std::vector<ContaIdasVoltas::Conexao>& conexoes,
                      const std::string& arquivoServidor, const std::string& arquivoPdv);

struct Contagem {
    std::string programa;
    Tipo tipo = Tipo::Mistura;
    int entradas = 0;       // 0: the empty cycle
    int aplicadas = 0;      // entries that left the queue (failing ones stay)
    double cpuServidor = 0; // the Firebird server's CPU seconds during the run
    double parede = 0;      // the run's wall time, the relay's latency included
    IdasVoltas idasVoltas;
};

// Round trips per applied queue entry of a counted run (per entry when none applied), less
// the empty cycle of the same program.
double PorEntrada(const Contagem& contagem, const std::vector<Contagem>& todas);

// The breakdown as a Markdown table, with the server's CPU per applied entry.
std::string TabelaIdasVoltas(const std::vector<Contagem>& contagens);

// The empty cycle's and the queue's (`tipo`) trips per applied entry by connection and
// operation, for each program.
std::string TabelaPassos(const std::vector<Contagem>& contagens, Tipo tipo = Tipo::Mistura);

} // namespace replicorda::bench
