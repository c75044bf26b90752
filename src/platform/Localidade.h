#pragma once
// The process's character type, as the Firebird client reads it: on Linux the client takes
// a database path (and, without UTF-8 declared, the login values) to be in the locale's
// character set, and a service often starts with the C locale, which holds no accent. On
// Windows the client reads the ANSI code page through the system, and nothing is done.
// How a connection string and the login values are handed to the client also differs.

#include <optional>
#include <string>
#include <string_view>

namespace replicorda::platform {

// A connection string or login value (UTF-8) as the client reads it when it is not told
// the texts are UTF-8: on Windows in the ANSI code page, which every client version reads
// (one older than 2.5 knows no other form). Nothing when a character is not in that code
// page, or on Linux, where the client is always told the texts are UTF-8: the value then
// goes as UTF-8, declared so.
std::optional<std::string> TextoNaPaginaDoCliente(std::string_view utf8);

// Makes the character type of the process UTF-8: the environment's locale when it is UTF-8,
// otherwise C.UTF-8. Call before the first connection; later calls do nothing more.
void UsaCaracteresUtf8();

} // namespace replicorda::platform
