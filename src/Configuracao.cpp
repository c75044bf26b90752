/*
 * Builds the settings from their defaults and the environment: passwords and key as plain text,
 * alert thresholds as checked minute counts. A wrong value throws, so the caller gets either a
 * complete set or none.
 */
#include "Configuracao.h"

#include "platform/ArquivoIni.h"
#include "platform/Codificacao.h"

#include <cstdlib>
#include <stdexcept>

namespace replicorda {
namespace {

void LeVariavel(const char* nome, std::string& valor) {
    // A variable set to an empty text counts as unset, so a default cannot be blanked out this
    // way.
    if (const char* texto = std::getenv(nome); texto && *texto)
        valor = texto;
}

// A whole number of minutes, at least 1.
void LeMinutos(const char* nome, int& valor) {
    std::string texto;
    LeVariavel(nome, texto);
    if (texto.empty())
        return;
    auto minutos = plataforma::ConverteInteiro(texto);
    if (!minutos || *minutos < 1)
        throw std::runtime_error(std::string(nome) + " must be a whole number of minutes, not \"" +
                                 texto + "\"");
    valor = *minutos;
}

} // namespace

Configuracao LeConfiguracao() {
    Configuracao configuracao;
    LeVariavel("REPLICORDA_SENHA_PADRAO", configuracao.senhaPadrao);
    LeVariavel("REPLICORDA_SENHA_COFRE", configuracao.senhaCofre);
    LeVariavel("REPLICORDA_CHAVE_SENHA", configuracao.chaveSenha);
    if (plataforma::ContaCaracteres(configuracao.chaveSenha) != 6)
        throw std::runtime_error("REPLICORDA_CHAVE_SENHA must be 6 characters long");
    LeMinutos("REPLICORDA_ALERTA_FALHA_MINUTOS", configuracao.alertaFalhaMinutos);
    LeMinutos("REPLICORDA_ALERTA_PENDENTE_MINUTOS", configuracao.alertaPendenteMinutos);
    if (std::getenv("REPLICORDA_ALERTA_SEM_CICLO_MINUTOS")) {
        // Set but empty leaves `minutos` at 0 and the optional unset, as if the variable were
        // absent; "20" stores 20, and "0" throws in LeMinutos.
        int minutos = 0;
        LeMinutos("REPLICORDA_ALERTA_SEM_CICLO_MINUTOS", minutos);
        if (minutos > 0)
            configuracao.alertaSemCicloMinutos = minutos;
    }
    return configuracao;
}

} // namespace replicorda
