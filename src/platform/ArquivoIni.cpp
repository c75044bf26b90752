/*
 * Typed reads and writes layered on the virtual LeTexto and EscreveTexto, which do the file work;
 * integers and booleans are stored as decimal text.
 */
#include "platform/ArquivoIni.h"

#include "platform/Codificacao.h"
#include "texto/Texto.h"

#include <limits>

namespace replicorda::platform {

ErroEscritaIni::ErroEscritaIni(const std::filesystem::path& caminho)
    : std::runtime_error("Unable to write to " + TextoDeCaminho(caminho)) {}

std::int32_t ArquivoIni::LeInteiro(std::string_view secao, std::string_view chave,
                                   std::int32_t padrao) const {
    // `padrao` is returned whenever ConverteInteiro gives no number for the text, so callers
    // cannot tell that from a missing key.
    return texto::ConverteInteiro(LeTexto(secao, chave, "")).value_or(padrao);
}

bool ArquivoIni::LeBooleano(std::string_view secao, std::string_view chave, bool padrao) const {
    // `padrao` passes through LeInteiro as 1 or 0; a stored 2 also reads as true.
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
