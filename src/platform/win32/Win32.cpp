/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into UTF-8 messages. Each
 * conversion calls the system function twice, first without a buffer to learn the length, then to
 * fill a string of that size.
 */
#include "platform/win32/Win32.h"

namespace replicorda::platform::win32 {

std::wstring Largo(std::string_view utf8) {
    // The system function treats a length of zero as an error, so empty text is answered before
    // it.
    if (utf8.empty())
        return {};
    int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring r(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), r.data(), n);
    return r;
}

std::string Utf8(std::wstring_view largo) {
    if (largo.empty())
        return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), nullptr,
                                  0, nullptr, nullptr);
    std::string r(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, largo.data(), static_cast<int>(largo.size()), r.data(), n,
                          nullptr, nullptr);
    return r;
}

std::string TextoErro(DWORD codigo) {
    wchar_t* texto = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer, hence the
    // LocalFree below. Inserts such as %1 stay as they are, since no arguments are passed.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    std::string r;
    if (n > 0 && texto) {
        r = Utf8(std::wstring_view(texto, n));
        ::LocalFree(texto);
    }
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' '))
        r.pop_back();
    if (r.empty())
        r = "System error " + std::to_string(codigo);
    return r;
}

} // namespace replicorda::platform::win32
