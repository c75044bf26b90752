#pragma once
// The process's character type, as the Firebird client reads it: on Linux the client takes
// a database path (and, without UTF-8 declared, the login values) to be in the locale's
// character set, and a service often starts with the C locale, which holds no accent. On
// Windows the client reads the ANSI code page through the system, and nothing is done.

namespace replicorda::platform {

// Makes the character type of the process UTF-8: the environment's locale when it is UTF-8,
// otherwise C.UTF-8. Call before the first connection; later calls do nothing more.
void UsaCaracteresUtf8();

} // namespace replicorda::platform
