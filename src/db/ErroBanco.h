#pragma once
// Failures of the database layer. A failure reported by the Firebird client keeps the
// error codes of its status vector, the SQLCODE, the SQLSTATE and the client's own text
// unchanged; failures
// that the layer detects itself carry a text of the layer.

#include <ibase.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace replicorda::db {

class ErroBanco : public std::runtime_error {
public:
    // A failure of the layer itself (no open connection, no active transaction, ...).
    explicit ErroBanco(const std::string& texto) : std::runtime_error(texto) {}
    // A failure reported by the client in `status`.
    explicit ErroBanco(const ISC_STATUS* status);

    // The Firebird error codes (isc_arg_gds entries) of the status vector, in order.
    const std::vector<ISC_STATUS>& Codigos() const { return codigos_; }
    // The first of them (0 for failures of the layer).
    ISC_STATUS Codigo() const { return codigos_.empty() ? 0 : codigos_.front(); }
    long SqlCode() const { return sqlcode_; }
    // Whether the failure says the connection to the server is gone.
    bool ConexaoPerdida() const;
    const std::string& SqlState() const { return sqlstate_; }

private:
    std::vector<ISC_STATUS> codigos_;
    long sqlcode_ = 0;
    std::string sqlstate_;
};

// A commit whose outcome is unknown: the connection was lost while committing, so the
// work may or may not be durable. The text is still the client's own.
class ErroCommitIncerto : public ErroBanco {
public:
    explicit ErroCommitIncerto(const ErroBanco& erro) : ErroBanco(erro) {}
};

// Throws ErroBanco when `status` reports a failure. Every isc_* call goes through here.
inline void Verifica(const ISC_STATUS* status) {
    if (status[0] == 1 && status[1] != 0)
        throw ErroBanco(status);
}

// The client's text of a status vector, its lines joined by CR LF.
std::string TextoDoStatus(const ISC_STATUS* status);

} // namespace replicorda::db
