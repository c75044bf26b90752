#pragma once
// The Firebird C API, for the database layer's own sources only (no public header of the
// layer includes it): the client's header, the check that the handles the public classes
// hold are the client's own type, and the one way every isc_* call's status is checked.

#include "db/ErroBanco.h"
#include "db/HandleCliente.h"

#include <ibase.h>
#include <type_traits>

namespace replicorda::db::detail {

static_assert(std::is_same_v<HandleCliente, isc_db_handle> &&
                  std::is_same_v<HandleCliente, isc_tr_handle> &&
                  std::is_same_v<HandleCliente, isc_stmt_handle>,
              "the public classes hold the client's handles as HandleCliente");

// Throws ErroBanco when `status` reports a failure. Every isc_* call goes through here.
inline void Verifica(const ISC_STATUS* status) {
    if (status[0] == 1 && status[1] != 0)
        throw ErroBanco(status);
}

} // namespace replicorda::db::detail
