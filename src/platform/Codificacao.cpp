/*
 * Converts paths to and from UTF-8 and examines UTF-8 text through the bit patterns of its bytes.
 */
#include "platform/Codificacao.h"

namespace replicorda::platform {

std::filesystem::path CaminhoDeTexto(std::string_view utf8) {
    // The char8_t string tells the path that the bytes are UTF-8; a plain std::string would be
    // taken in the ANSI code page on Windows.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextoDeCaminho(const std::filesystem::path& caminho) {
    auto u8 = caminho.u8string();
    return std::string(u8.begin(), u8.end());
}

bool EhUtf8NaoAscii(std::string_view bytes) {
    bool alto = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        alto = true;
        std::size_t n;
        unsigned minimo, codigo;
        // Lead bytes C0 and C1 could only begin overlong forms, so they are refused. For C3 A7,
        // `codigo` starts as 3 and becomes 3 << 6 | 0x27 = 0xE7.
        if (b >= 0xC2 && b <= 0xDF) {
            n = 2, minimo = 0x80, codigo = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3, minimo = 0x800, codigo = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4, minimo = 0x10000, codigo = b & 0x07u;
        } else {
            return false;
        }
        if (i + n > bytes.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            codigo = codigo << 6 | (c & 0x3Fu);
        }
        // Catches what the lead byte lets through: E0 80 80 decodes to 0, below its `minimo` of
        // 0x800.
        if (codigo < minimo || codigo > 0x10FFFF || (codigo >= 0xD800 && codigo < 0xE000))
            return false;
        i += n;
    }
    return alto;
}

std::size_t ContaCaracteres(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace replicorda::platform
