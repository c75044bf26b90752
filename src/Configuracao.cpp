#include "Configuracao.h"

#include <cstdlib>

namespace replicorda {

Configuracao LeConfiguracao() {
    Configuracao configuracao;
    if (const char* senha = std::getenv("REPLICORDA_SENHA_PADRAO"); senha && *senha)
        configuracao.senhaPadrao = senha;
    return configuracao;
}

} // namespace replicorda
