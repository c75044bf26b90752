#include "platform/ArquivoIni.h"

#include "platform/Codificacao.h"

#include <limits>

namespace replicorda::platform {

ErroEscritaIni::ErroEscritaIni(const std::filesystem::path& caminho)
    : std::runtime_error("Unable to write to " + TextoDeCaminho(caminho)) {}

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
    if (i == texto.size())
        return std::nullopt;
    // Hexadecimal covers the full 32 bits (FFFFFFFF is -1); decimal must fit the signed range.
    const std::uint64_t limite = base == 16 ? 0xFFFFFFFFull
                                 : negativo ? 0x80000000ull
                                            : 0x7FFFFFFFull;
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
    if (negativo)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

std::int32_t ArquivoIni::LeInteiro(std::string_view secao, std::string_view chave,
                                   std::int32_t padrao) const {
    return ConverteInteiro(LeTexto(secao, chave, "")).value_or(padrao);
}

bool ArquivoIni::LeBooleano(std::string_view secao, std::string_view chave, bool padrao) const {
    return LeInteiro(secao, chave, padrao ? 1 : 0) != 0;
}

void ArquivoIni::EscreveInteiro(std::string_view secao, std::string_view chave,
                                std::int32_t valor) {
    EscreveTexto(secao, chave, std::to_string(valor));
}

void ArquivoIni::EscreveBooleano(std::string_view secao, std::string_view chave, bool valor) {
    EscreveTexto(secao, chave, valor ? "1" : "0");
}

} // namespace replicorda::platform
