#pragma once
// What the benchmark's server database holds: a catalogue for queue entries to point at, and
// queues of entries of one kind or of the benchmark's mix, for any register of branch 1.

#include <string>
#include <string_view>

namespace replicorda::bench {

// The kinds of queue entry the benchmark knows; the mix is, of every 20 entries, 13 bar-code
// updates, 3 products, 3 clients and one deletion of a bar code an earlier entry brought in.
// The catalogue queue (`Completa`) is, of every 1,000 entries: 318 bar-code updates, 160
// products, 80 clients, 20 of each of the catalogue's 18 other tables (`Outras`), 60 bar-code
// and 20 stock deletions, and 2 entries that fail (`Falhas`: a clause naming a column the
// source lacks, a table outside the catalogue).
enum class Tipo { Mistura, Barras, Produtos, Clientes, Exclusoes, Outras, Falhas, Completa };

// The kind's name in tables ("mix", "BARRAS", "PRODUTOS", "CLI_FOR", "deletion", "other
// tables", "failing", "catalogue mix").
std::string_view NomeTipo(Tipo tipo);

// How many entries of a queue of `entradas` entries of `tipo` fail and stay queued.
int FalhasNaFila(int entradas, Tipo tipo);

// An isql script filling the catalogue: 1,000 products (a quarter with a text blob), 20,000
// bar codes, 2,000 clients (half with an admission row).
std::string ScriptCatalogo();

// An isql script queuing `entradas` entries of `tipo` for register `caixa` of branch 1, in
// code order.
std::string ScriptFila(int entradas, int caixa, Tipo tipo);

} // namespace replicorda::bench
