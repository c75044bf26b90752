/*
 * Matches each argument against the three known switches and collects the result as flags;
 * repeated switches change nothing and unknown arguments are ignored.
 */
#include "platform/Comutadores.h"

#include <cctype>

namespace replicorda::platform {

bool EhComutador(const std::string& argumento, const std::string& nome) {
    if (argumento.empty() || (argumento[0] != '-' && argumento[0] != '/') ||
        argumento.size() != nome.size())
        return false;
    // Starts at 1 because the argument may begin with "-" where `nome` has "/". The equal sizes
    // checked above keep both indexes in range.
    for (std::size_t i = 1; i < nome.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(argumento[i])) !=
            std::toupper(static_cast<unsigned char>(nome[i])))
            return false;
    return true;
}

Comutadores AnalisaComutadores(const std::vector<std::string>& argumentos) {
    Comutadores c;
    for (const auto& a : argumentos) {
        c.instalar = c.instalar || EhComutador(a, "/install");
        c.desinstalar = c.desinstalar || EhComutador(a, "/uninstall");
        c.silencioso = c.silencioso || EhComutador(a, "/silent");
    }
    return c;
}

} // namespace replicorda::platform
