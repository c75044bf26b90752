#pragma once
// The console the program was started from.

#include <optional>
#include <string>

namespace replicorda::platform {

// One line of standard input without its line end, or nothing when the input has ended.
// At a terminal, `convite` is shown on standard error first and what is typed is not
// echoed.
std::optional<std::string> LeLinhaSemEco(const std::string& convite);

// Whether standard output is a terminal a person watches (not a file, a pipe or a service's
// absent console).
bool SaidaEhTerminal();

} // namespace replicorda::platform
