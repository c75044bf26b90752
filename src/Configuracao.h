#pragma once
// Settings that replace passwords and keys built into the system: each keeps its old
// value as the default and can be changed without rebuilding, through the environment of
// the service. None of them is ever logged or printed.

#include <optional>
#include <string>

namespace replicorda {

struct Configuracao {
    // Login password of both connections until the server password is known
    // (REPLICORDA_SENHA_PADRAO); also the fallback when the vault yields nothing.
    std::string senhaPadrao = "##47396051";
    // SYSDBA password of the vault database Senha_Gestaro (REPLICORDA_SENHA_COFRE).
    std::string senhaCofre = "quillfern";
    // The 6-character key the vault's passwords are scrambled with
    // (REPLICORDA_CHAVE_SENHA).
    std::string chaveSenha = "Vndr7N";

    // Thresholds of the status check (replicorda --status), in minutes.
    // An entry failing for longer than this is a WARNING (REPLICORDA_ALERTA_FALHA_MINUTOS).
    int alertaFalhaMinutos = 60;
    // The oldest pending entry older than this is a WARNING, seen with --live
    // (REPLICORDA_ALERTA_PENDENTE_MINUTOS).
    int alertaPendenteMinutos = 15;
    // No cycle ended for longer than this is CRITICAL (REPLICORDA_ALERTA_SEM_CICLO_MINUTOS);
    // unset: the longer of ten minutes and three pauses plus the one-minute wait.
    std::optional<int> alertaSemCicloMinutos = std::nullopt;
};

// The defaults, overridden by the environment variables named above.
Configuracao LeConfiguracao();

} // namespace replicorda
