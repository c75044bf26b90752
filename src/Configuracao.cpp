#include "Configuracao.h"

#include <cstdlib>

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
    return configuracao;
}

} // namespace replicorda
