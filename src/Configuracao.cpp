#include "Configuracao.h"

#include "platform/Ambiente.h"
#include "platform/Codificacao.h"

#include <stdexcept>

namespace replicorda {
namespace {

void LeVariavel(const char* nome, std::string& valor) {
    if (auto texto = plataforma::LeVariavelAmbiente(nome); texto && !texto->empty())
        valor = *texto;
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
