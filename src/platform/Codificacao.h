#pragma once
// Text encodings at the edges of the system. Inside, every text is UTF-8; files that
// the system writes and texts sent to the databases are Windows-1252.

#include <filesystem>
#include <string>
#include <string_view>

namespace replicorda::platform {

// UTF-8 to Windows-1252. A character that Windows-1252 cannot represent, and any byte
// that is not valid UTF-8, becomes "?".
std::string ParaAnsi(std::string_view utf8);

// Windows-1252 to UTF-8. The five bytes that the code page leaves undefined map to the
// control characters of the same number, as Windows does.
std::string DeAnsi(std::string_view ansi);

// UTF-8 to the system's ANSI code page, for the files the system writes (logs, the update
// script): Windows-1252 here too on POSIX, the code page of the machine on Windows. A
// character the code page cannot represent becomes "?".
std::string ParaPaginaSistema(std::string_view utf8);

enum class OrdemBytes { Little, Big };

// UTF-16 (without byte-order mark) to UTF-8 and back; invalid sequences become "?".
std::string DeUtf16(std::string_view bytes, OrdemBytes ordem);
std::string ParaUtf16(std::string_view utf8, OrdemBytes ordem);

// Paths hold UTF-8 text; these keep non-ASCII names ("Março") intact on every platform.
std::filesystem::path CaminhoDeTexto(std::string_view utf8);
std::string TextoDeCaminho(const std::filesystem::path& caminho);

// Whether the bytes are well-formed UTF-8 (no overlong form, no surrogate, nothing beyond
// U+10FFFF) holding at least one byte above 127: a settings file saved as UTF-8 by a Linux
// editor. Windows-1252 text with accents is practically never so, and pure ASCII reads
// the same either way, so such text is taken as Windows-1252.
bool EhUtf8NaoAscii(std::string_view bytes);

// Number of characters (code points) of a UTF-8 text.
std::size_t ContaCaracteres(std::string_view utf8);

} // namespace replicorda::platform
