#pragma once
// Small text rules shared by every layer: the integer forms that settings accept, and the
// trimming and name comparisons that differ by where a text comes from. Each name says
// its rule; the rules differ on purpose, so pick the one the text's origin calls for.
// Pure functions of their arguments: no locale, no state.

#include <cstdint>
#include <optional>
#include <string_view>

namespace replicorda::texto {

// Parses the integer forms that settings accept: optional leading blanks, an optional
// sign, then decimal digits, or hexadecimal digits after "$" or "0x". Anything else,
// including trailing characters or a value out of the 32-bit range, gives nothing.
std::optional<std::int32_t> ConverteInteiro(std::string_view texto);

// Without the leading and trailing bytes 0x00 to 0x20 (blanks and every control
// character), as a value taken out of a queue entry's clause is read.
std::string_view AparaControlesEEspacos(std::string_view texto);

// Without the leading and trailing blanks, tabs, CRs and LFs (other control characters
// stay), as a value typed into a setting or an environment variable is read.
std::string_view AparaEspacosTabsQuebras(std::string_view texto);

// Without the leading and trailing blanks, tabs, vertical tabs and form feeds, as the
// Windows profile functions trim a line of an INI file (its line end is already gone).
std::string_view AparaEspacosIni(std::string_view texto);

// Whether two names are the same with the letters "a".."z" taken as "A".."Z" and every
// other byte compared as it is (the "C" locale's rule, used for SQL names).
bool MesmoNomeAscii(std::string_view a, std::string_view b);

// Whether two UTF-8 names are the same with every letter that Windows-1252 holds in both
// cases ("ç" and "Ç", "ÿ" and "Ÿ", "š" and "Š") taken as its capital, as the Windows
// profile functions match section and key names. A byte that begins no two- or three-byte
// sequence is taken as the character of that code.
bool MesmoNomeWindows1252(std::string_view a, std::string_view b);

} // namespace replicorda::texto
