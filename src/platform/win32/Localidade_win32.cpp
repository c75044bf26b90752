#include "platform/Localidade.h"
#include "platform/win32/Win32.h"

namespace replicorda::platform {

// The Windows client converts through the system's code pages, not the C locale.
void UsaCaracteresUtf8() {}

std::optional<std::string> TextoNaPaginaDoCliente(std::string_view utf8) {
    const std::wstring largo = win32::Largo(utf8);
    if (largo.empty())
        return std::string();
    // A station set to UTF-8 as its ANSI code page reads the text as it is.
    if (::GetACP() == CP_UTF8)
        return largo.find(L'\xFFFD') == std::wstring::npos ? std::optional(std::string(utf8))
                                                           : std::nullopt;
    // No best fit: a character the code page lacks must not turn into a look-alike (a
    // password that is not the operator's), and says so through `usado`.
    const int tamanho = static_cast<int>(largo.size());
    BOOL usado = FALSE;
    int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, largo.data(), tamanho, nullptr, 0,
                                  nullptr, &usado);
    if (n <= 0 || usado)
        return std::nullopt;
    std::string r(static_cast<std::size_t>(n), '\0');
    n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, largo.data(), tamanho, r.data(), n,
                              nullptr, &usado);
    if (n <= 0 || usado)
        return std::nullopt;
    r.resize(static_cast<std::size_t>(n));
    return r;
}

} // namespace replicorda::platform
