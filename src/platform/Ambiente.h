#pragma once
// The process's environment variables, read as UTF-8 text whatever the platform: on
// Windows through the wide-character API (the narrow one gives the ANSI code page, where
// most letters become "?"), on POSIX as the bytes the environment holds.

#include <optional>
#include <string>

namespace replicorda::platform {

// The value of the variable `nome` (ASCII), or nothing when it is not set.
std::optional<std::string> LeVariavelAmbiente(const char* nome);

} // namespace replicorda::platform
