#include "platform/Codificacao.h"
#include "platform/win32/Win32.h"

#include <stdexcept>

namespace replicorda::platform {
namespace {

constexpr UINT Windows1252 = 1252;

std::wstring DePagina(UINT pagina, std::string_view bytes) {
    if (bytes.empty())
        return {};
    int n =
        ::MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring r(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(pagina, 0, bytes.data(), static_cast<int>(bytes.size()), r.data(), n);
    return r;
}

} // namespace

namespace win32 {

DWORD OpcoesParaPagina(UINT pagina) {
    if (pagina == CP_ACP)
        pagina = ::GetACP();
    switch (pagina) {
    // UTF-8, UTF-7 and the stateful code pages refuse any flag of this kind: the call
    // would fail and leave nothing.
    case CP_UTF8:
    case CP_UTF7:
    case 42:
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
        return 0;
    default:
        return pagina >= 57002 && pagina <= 57011 ? 0 : WC_NO_BEST_FIT_CHARS;
    }
}

// No "best fit": a character the code page lacks becomes its default character ("?"),
// never a look-alike letter.
std::string ParaPagina(UINT pagina, std::wstring_view texto) {
    if (texto.empty())
        return {};
    const DWORD opcoes = OpcoesParaPagina(pagina);
    int n = ::WideCharToMultiByte(pagina, opcoes, texto.data(), static_cast<int>(texto.size()),
                                  nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        throw std::runtime_error(TextoErro(::GetLastError()));
    std::string r(static_cast<std::size_t>(n), '\0');
    n = ::WideCharToMultiByte(pagina, opcoes, texto.data(), static_cast<int>(texto.size()),
                              r.data(), n, nullptr, nullptr);
    if (n <= 0)
        throw std::runtime_error(TextoErro(::GetLastError()));
    r.resize(static_cast<std::size_t>(n));
    return r;
}

} // namespace win32

namespace {

// An invalid UTF-8 sequence arrives as U+FFFD; it leaves as "?" like any character the
// target lacks, and a character beyond 16 bits (a surrogate pair) as one "?".
std::wstring SemSubstituto(const std::wstring& texto) {
    std::wstring r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        wchar_t c = texto[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < texto.size() && texto[i + 1] >= 0xDC00 &&
            texto[i + 1] < 0xE000)
            ++i;
        r += c == 0xFFFD || (c >= 0xD800 && c < 0xE000) ? L'?' : c;
    }
    return r;
}

} // namespace

std::string ParaAnsi(std::string_view utf8) {
    return win32::ParaPagina(Windows1252, SemSubstituto(win32::Largo(utf8)));
}

std::string ParaPaginaSistema(std::string_view utf8) {
    return win32::ParaPagina(CP_ACP, SemSubstituto(win32::Largo(utf8)));
}

std::string DeAnsi(std::string_view ansi) {
    return win32::Utf8(DePagina(Windows1252, ansi));
}

std::string DeUtf16(std::string_view bytes, OrdemBytes ordem) {
    std::wstring texto;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        texto += static_cast<wchar_t>(ordem == OrdemBytes::Little ? (b << 8 | a) : (a << 8 | b));
    }
    if (bytes.size() % 2)
        texto += L'?';
    // Lone surrogates are invalid: "?" as the other backends give.
    for (std::size_t i = 0; i < texto.size(); ++i) {
        bool alto = texto[i] >= 0xD800 && texto[i] < 0xDC00;
        bool baixo = texto[i] >= 0xDC00 && texto[i] < 0xE000;
        if (alto && i + 1 < texto.size() && texto[i + 1] >= 0xDC00 && texto[i + 1] < 0xE000)
            ++i;
        else if (alto || baixo)
            texto[i] = L'?';
    }
    return win32::Utf8(texto);
}

std::string ParaUtf16(std::string_view utf8, OrdemBytes ordem) {
    std::string r;
    for (wchar_t c : win32::Largo(utf8)) {
        if (c == 0xFFFD)
            c = L'?';
        auto alto = static_cast<char>((static_cast<unsigned>(c) >> 8) & 0xFF);
        auto baixo = static_cast<char>(static_cast<unsigned>(c) & 0xFF);
        r += ordem == OrdemBytes::Little ? baixo : alto;
        r += ordem == OrdemBytes::Little ? alto : baixo;
    }
    return r;
}

} // namespace replicorda::platform
