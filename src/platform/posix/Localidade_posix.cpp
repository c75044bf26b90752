#include "platform/Localidade.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <strings.h>

namespace replicorda::platform {
namespace {

bool CodigoUtf8() {
    const char* codigo = ::nl_langinfo(CODESET);
    return codigo && (::strcasecmp(codigo, "UTF-8") == 0 || ::strcasecmp(codigo, "utf8") == 0);
}

void Adota() {
    if (std::setlocale(LC_CTYPE, "") && CodigoUtf8())
        return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "C.utf8");
}

} // namespace

// The locale of a service is often C: only UTF-8, declared, reaches the server intact.
std::optional<std::string> TextoNaPaginaDoCliente(std::string_view) {
    return std::nullopt;
}

void UsaCaracteresUtf8() {
    // Once: the client keeps the converters it made with the first setting.
    static const bool feito = (Adota(), true);
    (void)feito;
}

} // namespace replicorda::platform
