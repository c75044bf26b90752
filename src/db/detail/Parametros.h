#pragma once
// The client's parameter buffers for typed options: the database parameter buffer (DPB)
// of an attachment and the transaction parameter buffer (TPB) of a transaction. Private to
// the database layer (the tests compare their bytes); no Firebird header is needed to use
// them.

#include "db/Opcoes.h"

#include <vector>

namespace replicorda::db::detail {

// Version, isolation, lock wait, lock timeout, access, in that order. Fails on a lock
// timeout out of its range, or one for a transaction that never waits.
std::vector<char> ParametrosTransacao(const OpcoesTransacao& opcoes);

// The login values in the order user, password, character set, role, each only when given;
// then, when `utf8`, the option that declares them and the path UTF-8; then SQL dialect 3
// and the client configuration with, last, the entry that keeps the client remote. Fails on
// a value longer than 255 bytes.
std::vector<char> ParametrosConexao(const OpcoesConexao& opcoes, bool utf8);

} // namespace replicorda::db::detail
