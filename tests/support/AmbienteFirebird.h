#pragma once
// One private Firebird server for a whole test program, started before the first test
// and stopped after the last one (also when tests fail).

#include "ServidorFirebird.h"

namespace replicorda::test {

// The server of this test program; started on first use.
ServidorFirebird& Servidor();

} // namespace replicorda::test
