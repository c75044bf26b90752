#include "platform/Comutadores.h"

#include <cctype>

namespace replicorda::platform {
namespace {

bool EhComutador(const std::string& argumento, const char* nome) {
    if (argumento.empty() || (argumento[0] != '-' && argumento[0] != '/'))
        return false;
    std::size_t i = 1;
    for (; nome[i - 1] != '\0'; ++i)
        if (i >= argumento.size() ||
            std::toupper(static_cast<unsigned char>(argumento[i])) != nome[i - 1])
            return false;
    return i == argumento.size();
}

} // namespace

Comutadores AnalisaComutadores(const std::vector<std::string>& argumentos) {
    Comutadores c;
    for (const auto& a : argumentos) {
        c.instalar = c.instalar || EhComutador(a, "INSTALL");
        c.desinstalar = c.desinstalar || EhComutador(a, "UNINSTALL");
        c.silencioso = c.silencioso || EhComutador(a, "SILENT");
    }
    return c;
}

} // namespace replicorda::platform
