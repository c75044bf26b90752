#pragma once
// The options of a connection and of a transaction, as typed values: a wrong option is a
// compile error. The layer turns them into the client's parameter buffers; the password
// never takes a text form of its own (no "name=value" line) and is never logged.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace replicorda::db {

// An absent value is not sent: the client then uses its own default (for the user and
// password, the ISC_USER and ISC_PASSWORD environment variables).
struct OpcoesConexao {
    std::optional<std::string> usuario{};
    std::optional<std::string> senha{};
    // The connection character set (lc_ctype) in which texts are exchanged.
    std::optional<std::string> conjuntoCaracteres{};
    std::optional<std::string> papel{};
    // Client configuration: firebird.conf entries, one per line ("WireCrypt = Required");
    // empty for the client's defaults.
    std::string configuracaoCliente{};

    bool operator==(const OpcoesConexao&) const = default;
};

enum class Isolamento {
    Padrao,       // the server's (snapshot)
    Concorrencia, // snapshot
    Consistencia, // snapshot with table stability
    // Read committed, reading the latest committed version of a row (rec_version).
    LeituraConfirmada,
};

enum class Bloqueio {
    Padrao,    // the server's (waits)
    Espera,    // a write on a locked row waits for the other transaction
    SemEspera, // it fails at once
};

enum class Acesso {
    Padrao, // the server's (read-write)
    LeituraEscrita,
    SomenteLeitura,
};

struct OpcoesTransacao {
    Isolamento isolamento = Isolamento::Padrao;
    Bloqueio bloqueio = Bloqueio::Padrao;
    // A wait on a locked row fails after this many seconds (1 to 32767) with the server's
    // lock-timeout error; 0 for no limit. Only for a transaction that waits.
    std::int32_t esperaMaxima = 0;
    Acesso acesso = Acesso::Padrao;

    bool operator==(const OpcoesTransacao&) const = default;
};

} // namespace replicorda::db
