#pragma once
// The dry run: the batch that the next cycle would run, applied to both databases through
// the cycle's own routines inside transactions that can only roll back, so that every
// outcome is the databases' real answer and nothing stays behind. No session registration,
// no parameter refresh entry, no update check, no queue deletion, no product hash stamp and
// no log file.

#include "service/Principal.h"
#include "service/operador/Progresso.h"

#include <ostream>

namespace replicorda {

// Prints, for every pending entry of the station's register, what would happen: "would
// update/insert" with the key, "would delete N rows", or the error it would fail with.
// Returns 0 when every entry would apply and 1 when some would fail; fails (with the
// database's text) when the databases cannot be reached or the register is unknown.
// `progresso`, when given, shows the progress line.
int SimulaLote(TTavReplicorda& servico, std::ostream& saida, Progresso* progresso = nullptr);

} // namespace replicorda
