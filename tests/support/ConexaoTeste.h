#pragma once
// A connection of its own to a database of the private test server, for the tests, the demo
// and the benchmark to look at what the service did.

#include "ServidorFirebird.h"
#include "db/Conexao.h"
#include "db/Transacao.h"

#include <filesystem>
#include <string>
#include <vector>

namespace replicorda::test {

// Opened as ZAVRE, with a read-committed transaction as its default.
struct ConexaoTeste {
    db::Conexao conexao;
    db::Transacao transacao{conexao, {"read_committed", "rec_version"}};

    ConexaoTeste(ServidorFirebird& servidor, const std::filesystem::path& banco);
};

// The rows of a query on `banco`, each as its columns' texts joined by " | ".
std::vector<std::string> LinhasDe(ServidorFirebird& servidor, const std::filesystem::path& banco,
                                  const std::string& sql);

} // namespace replicorda::test
