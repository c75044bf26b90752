/*
 * The trimming functions are one loop, Apara, given different sets of characters to remove. The
 * name comparisons fold both sides to capitals first, one byte by byte and the other on decoded
 * characters. ConverteInteiro reads its text in one pass from left to right and gives up at the
 * first character or value that does not fit.
 */
#include "texto/Texto.h"

#include <string>

namespace replicorda::texto {
namespace {

// The result is a view into the caller's text and must not outlive it; a text of blanks alone
// gives an empty view. Without the unsigned cast, bytes from 0x80 up could be negative and pass a
// test such as c <= 0x20.
template <typename Branco> std::string_view Apara(std::string_view s, Branco branco) {
    while (!s.empty() && branco(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && branco(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

char MaiusculaAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The UTF-8 text with every letter that Windows-1252 holds in both cases as its capital.
std::u32string DobraWindows1252(std::string_view utf8) {
    std::u32string r;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if (b >= 0xC0 && b < 0xE0 && i + 1 < utf8.size()) {
            // "ç" is C3 A7: 3 shifted by six bits plus 0x27 is 0xE7, which the folding below turns
            // into 0xC7, "Ç".
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            n = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < utf8.size()) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            n = 3;
        } else {
            // Also takes a sequence cut short by the end of the text and the lead byte of a
            // four-byte one. Advancing by one byte keeps the loop moving.
            c = b;
            n = 1;
        }
        // Small letters here lie 0x20 above their capitals, except 0xF7, the division sign, which
        // is no letter. "ÿ" has its capital at 0x178, and for 0x161, 0x153 and 0x17E it is the
        // code just before.
        if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c -= 0x20;
        else if (c == 0xFF)
            c = 0x178;
        else if (c == 0x161 || c == 0x153 || c == 0x17E)
            c -= 1;
        r += c;
        i += n;
    }
    return r;
}

} // namespace

std::optional<std::int32_t> ConverteInteiro(std::string_view texto) {
    std::size_t i = 0;
    while (i < texto.size() && texto[i] == ' ')
        ++i;
    bool negativo = false;
    if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) {
        negativo = texto[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < texto.size() && texto[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < texto.size() && texto[i] == '0' &&
               (texto[i + 1] == 'x' || texto[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches an empty text, a lone sign and a bare "$" or "0x", which have no digits.
    if (i == texto.size())
        return std::nullopt;
    // Hexadecimal covers the full 32 bits (FFFFFFFF is -1); decimal must fit the signed range.
    const std::uint64_t limite = base == 16 ? 0xFFFFFFFFull
                                 : negativo ? 0x80000000ull
                                            : 0x7FFFFFFFull;
    // With 64 bits the next step cannot overflow before the check, since the value so far is at
    // most 0xFFFFFFFF. " -$10" gives 16 here and -16 in the end.
    std::uint64_t valor = 0;
    for (; i < texto.size(); ++i) {
        char c = texto[i];
        int digito;
        if (c >= '0' && c <= '9')
            digito = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digito = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digito = c - 'A' + 10;
        else
            return std::nullopt;
        valor = valor * static_cast<unsigned>(base) + static_cast<unsigned>(digito);
        if (valor > limite)
            return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(valor);
    // Negating without a sign is defined for every value; "-2147483648" keeps the bits 0x80000000,
    // which a signed negation could not handle.
    if (negativo)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

std::string_view AparaControlesEEspacos(std::string_view texto) {
    return Apara(texto, [](unsigned char c) { return c <= 0x20; });
}

std::string_view AparaEspacosTabsQuebras(std::string_view texto) {
    return Apara(texto,
                 [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

std::string_view AparaEspacosIni(std::string_view texto) {
    return Apara(texto,
                 [](unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; });
}

bool MesmoNomeAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (MaiusculaAscii(a[i]) != MaiusculaAscii(b[i]))
            return false;
    return true;
}

bool MesmoNomeWindows1252(std::string_view a, std::string_view b) {
    // The lengths are not compared first, because they may differ in equal names: a single byte
    // 0xE7 at the end of a text matches the two-byte "Ç".
    return DobraWindows1252(a) == DobraWindows1252(b);
}

} // namespace replicorda::texto
