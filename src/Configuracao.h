#pragma once
// Settings that replace passwords and keys built into the system: each keeps its old
// value as the default and can be changed without rebuilding, through the environment of
// the service. None of them is ever logged or printed.

#include <cstdint>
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

    // Self-update: the largest stored build a station downloads, in MiB
    // (REPLICORDA_LIMITE_ATUALIZACAO_MIB, a whole number from 1 to 4096).
    std::int64_t limiteAtualizacaoMiB = 64;
};

// The defaults, overridden by the environment variables named above.
Configuracao LeConfiguracao();

} // namespace replicorda
