#pragma once
// Settings that replace passwords built into the system: each keeps its old value as
// the default and can be changed without rebuilding. None of them is ever logged.

#include <string>

namespace replicorda {

struct Configuracao {
    // Login password of both connections until the server password is known
    // (environment variable REPLICORDA_SENHA_PADRAO).
    std::string senhaPadrao = "##47396051";
};

// The defaults, overridden by the environment variables named above.
Configuracao LeConfiguracao();

} // namespace replicorda
