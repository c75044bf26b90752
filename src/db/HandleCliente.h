#pragma once
// The Firebird client's handle of an attachment, transaction or statement, as the database
// layer's public classes hold it without the client's header: a plain number, 0 for none,
// released by the object that holds it. detail/ApiFirebird.h checks that it is the client's
// own type, so that its address is handed to the client as is.

namespace replicorda::db {

using HandleCliente = unsigned int;

} // namespace replicorda::db
