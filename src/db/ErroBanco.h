#pragma once
// Failures of the database layer. A failure reported by the Firebird client keeps the
// error codes of its status vector, the SQLCODE, the SQLSTATE and the client's own text
// unchanged; failures
// that the layer detects itself carry a text of the layer.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace replicorda::db {

class ErroBanco : public std::runtime_error {
public:
    // A failure of the layer itself (no open connection, no active transaction, ...).
    explicit ErroBanco(const std::string& texto) : std::runtime_error(texto) {}
    // A failure reported by the client in `status`, its status vector (ISC_STATUS, an
    // intptr_t).
    explicit ErroBanco(const std::intptr_t* status);

    // The first Firebird error code (isc_arg_gds entry) of the status vector (0 for failures
    // of the layer).
    std::intptr_t Codigo() const { return codigos_.empty() ? 0 : codigos_.front(); }
    long SqlCode() const { return sqlcode_; }
    // Whether the failure says the connection to the server is gone.
    bool ConexaoPerdida() const;
    // Whether the statement met a row that another transaction holds locked: a lock
    // conflict, a lock wait that timed out, a deadlock or an update conflict.
    bool ConflitoBloqueio() const;
    const std::string& SqlState() const { return sqlstate_; }

private:
    // The Firebird error codes of the status vector, in order.
    std::vector<std::intptr_t> codigos_;
    long sqlcode_ = 0;
    std::string sqlstate_;
};

// A commit whose outcome is unknown: the connection was lost while committing, so the
// work may or may not be durable. The text is still the client's own.
class ErroCommitIncerto : public ErroBanco {
public:
    explicit ErroCommitIncerto(const ErroBanco& erro) : ErroBanco(erro) {}
};

// The client's text of a status vector, its lines joined by CR LF.
std::string TextoDoStatus(const std::intptr_t* status);

} // namespace replicorda::db
