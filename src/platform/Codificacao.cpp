#include "platform/Codificacao.h"

namespace replicorda::platform {

std::filesystem::path CaminhoDeTexto(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string TextoDeCaminho(const std::filesystem::path& caminho) {
    auto u8 = caminho.u8string();
    return std::string(u8.begin(), u8.end());
}

std::size_t ContaCaracteres(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace replicorda::platform
