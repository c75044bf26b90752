/*
 * Compares the two decimal numbers of a "device:inode" text with the given pair; a text that does
 * not parse gives false, not an error.
 */
#include "platform/Diario.h"

#include <charconv>

namespace replicorda::platform {

bool FluxoDoDiario(std::string_view valor, std::uint64_t dispositivo, std::uint64_t inode) {
    const auto doisPontos = valor.find(':');
    if (doisPontos == std::string_view::npos)
        return false;
    std::uint64_t d = 0, i = 0;
    const auto lido = [](std::string_view texto, std::uint64_t& numero) {
        // from_chars stops at the first non-digit and still succeeds, so `fim` must be at the end:
        // "12x" is refused, not read as 12.
        auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), numero);
        return erro == std::errc() && fim == texto.data() + texto.size() && !texto.empty();
    };
    return lido(valor.substr(0, doisPontos), d) && lido(valor.substr(doisPontos + 1), i) &&
           d == dispositivo && i == inode;
}

} // namespace replicorda::platform
