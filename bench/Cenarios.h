#pragma once
// What the benchmark's server database holds: a catalogue for queue entries to point at, and
// queues of entries of one kind or of the benchmark's mix, for any register of branch 1.

#include <string>
#include <string_view>

namespace replicorda::bench {

// The kinds of queue entry the benchmark knows; the mix is, of every 20 entries, 13 bar-code
// updates, 3 products, 3 clients and one deletion of a bar code an earlier entry brought in.
enum class Tipo { Mistura, Barras, Produtos, Clientes, Exclusoes };

// The kind's name in tables ("mix", "BARRAS", "PRODUTOS", "CLI_FOR", "deletion").
std::string_view NomeTipo(Tipo tipo);

// An isql script filling the catalogue: 1,000 products (a quarter with a text blob), 20,000
// bar codes, 2,000 clients (half with an admission row).
std::string ScriptCatalogo();

// An isql script queuing `entradas` entries of `tipo` for register `caixa` of branch 1, in
// code order.
std::string ScriptFila(int entradas, int caixa, Tipo tipo);

} // namespace replicorda::bench
