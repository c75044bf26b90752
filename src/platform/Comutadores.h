#pragma once
// The command-line switches of the service host: an argument after the program path
// that starts with "-" or "/" and whose remainder is INSTALL, UNINSTALL or SILENT, letter
// case ignored, in any position ("/install", "-INSTALL", "/Install"; not "--install",
// "/installer" or "install").

#include <string>
#include <vector>

namespace replicorda::platform {

struct Comutadores {
    bool instalar = false;
    bool desinstalar = false;
    bool silencioso = false;
};

Comutadores AnalisaComutadores(const std::vector<std::string>& argumentos);

// Whether `argumento` is the switch `nome` (written with its leading "/", as "/install")
// by the rule above.
bool EhComutador(const std::string& argumento, const std::string& nome);

} // namespace replicorda::platform
