#include "Configuracao.h"

#include "platform/Codificacao.h"

#include <cstdlib>
#include <stdexcept>

namespace replicorda {
namespace {

void LeVariavel(const char* nome, std::string& valor) {
    if (const char* texto = std::getenv(nome); texto && *texto)
        valor = texto;
}

// A whole number of MiB, digits only; anything else stops the service at start, so that a
// mistyped limit is seen rather than replaced by a guess.
void LeLimiteMiB(const char* nome, std::int64_t& valor) {
    const char* texto = std::getenv(nome);
    if (!texto || !*texto)
        return;
    std::int64_t numero = 0;
    bool valido = true;
    for (const char* c = texto; *c && valido; ++c) {
        valido = *c >= '0' && *c <= '9' && c - texto < 5;
        numero = numero * 10 + (*c - '0');
    }
    if (!valido || numero < 1 || numero > 4096)
        throw std::runtime_error(std::string(nome) +
                                 " must be a whole number of MiB from 1 to 4096, not \"" + texto +
                                 "\"");
    valor = numero;
}

} // namespace

Configuracao LeConfiguracao() {
    Configuracao configuracao;
    LeVariavel("REPLICORDA_SENHA_PADRAO", configuracao.senhaPadrao);
    LeVariavel("REPLICORDA_SENHA_COFRE", configuracao.senhaCofre);
    LeVariavel("REPLICORDA_CHAVE_SENHA", configuracao.chaveSenha);
    if (plataforma::ContaCaracteres(configuracao.chaveSenha) != 6)
        throw std::runtime_error("REPLICORDA_CHAVE_SENHA must be 6 characters long");
    LeLimiteMiB("REPLICORDA_LIMITE_ATUALIZACAO_MIB", configuracao.limiteAtualizacaoMiB);
    return configuracao;
}

} // namespace replicorda
