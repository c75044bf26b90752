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

} // namespace

Configuracao LeConfiguracao() {
    Configuracao configuracao;
    LeVariavel("REPLICORDA_SENHA_PADRAO", configuracao.senhaPadrao);
    LeVariavel("REPLICORDA_SENHA_COFRE", configuracao.senhaCofre);
    LeVariavel("REPLICORDA_CHAVE_SENHA", configuracao.chaveSenha);
    if (plataforma::ContaCaracteres(configuracao.chaveSenha) != 6)
        throw std::runtime_error("REPLICORDA_CHAVE_SENHA must be 6 characters long");
    return configuracao;
}

} // namespace replicorda
