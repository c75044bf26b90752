#pragma once
// A connection of its own to a database of the private test server, for the tests, the demo
// and the benchmark to prepare databases and to look at what the service did.

#include "ServidorFirebird.h"
#include "db/Conexao.h"
#include "db/Transacao.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace replicorda::test {

// Opened as `usuario` (ZAVRE by default) with the harness's password, with a read-committed
// transaction as its default. `banco`: a database path or an alias of the server.
struct ConexaoTeste {
    db::Conexao conexao;
    db::Transacao transacao{conexao, {.isolamento = db::Isolamento::LeituraConfirmada}};

    ConexaoTeste(ServidorFirebird& servidor, const std::filesystem::path& banco,
                 std::string_view usuario = "ZAVRE");
};

// Runs one statement on `banco` as `usuario`, on a connection of its own, committed.
void ExecutaEm(ServidorFirebird& servidor, const std::filesystem::path& banco,
               const std::string& sql, std::string_view usuario = "ZAVRE");

// The first column of the first row of a query on `banco`, as text.
std::string PrimeiroTextoDe(ServidorFirebird& servidor, const std::filesystem::path& banco,
                            const std::string& sql);

// The rows of a query on `banco`, each as its columns' texts joined by " | ".
std::vector<std::string> LinhasDe(ServidorFirebird& servidor, const std::filesystem::path& banco,
                                  const std::string& sql);

} // namespace replicorda::test
