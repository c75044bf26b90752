#pragma once
// Settings that replace passwords, keys and limits built into the system: each keeps its
// old value as the default and can be changed without rebuilding, through the environment
// of the service (on systemd the unit's EnvironmentFile, on Windows the service's
// Environment registry value). An invalid value stops the service at start with a message
// naming the setting. None of the passwords is ever logged or printed.

#include <cstdint>
#include <optional>
#include <string>

namespace replicorda {

struct Configuracao {
    // Login password of both connections until the server password is known
    // (REPLICORDA_SENHA_PADRAO); also the fallback when the vault yields nothing.
    std::string senhaPadrao = "##47396051";
    // Password of the vault login (REPLICORDA_SENHA_COFRE).
    std::string senhaCofre = "quillfern";
    // The 6-character key the vault's passwords are scrambled with
    // (REPLICORDA_CHAVE_SENHA).
    std::string chaveSenha = "Vndr7N";
    // User name of the vault login (REPLICORDA_USUARIO_COFRE): a login that may only read
    // SENHAS is enough.
    std::string usuarioCofre = "SYSDBA";
    // Seconds a read-write transaction waits for a row another transaction holds locked
    // before the statement fails (REPLICORDA_ESPERA_BLOQUEIO); 0 waits for ever.
    std::int32_t esperaBloqueio = 60;
    // Firebird client configuration for the server and vault connections, in
    // firebird.conf syntax, one entry per line (REPLICORDA_CONFIG_CLIENTE, where entries
    // may also be separated by ";"). Empty: the client's own defaults.
    std::string configuracaoCliente = "";

    // Self-update: the largest stored build a station downloads, in MiB
    // (REPLICORDA_LIMITE_ATUALIZACAO_MIB, a whole number from 1 to 4096).
    std::int64_t limiteAtualizacaoMiB = 64;

    // Day files of the activity and error logs older than this many days are deleted at
    // the first cycle of each day (REPLICORDA_DIAS_LOGS); 0 keeps every file.
    int diasLogs = 0;

    // Planned restart: when the resident memory has grown by more than this many MiB since
    // the end of the first cycle, the process starts afresh between two cycles
    // (REPLICORDA_LIMITE_CRESCIMENTO_MIB, 0 to 65536; 0: never).
    std::int64_t limiteCrescimentoMiB = 32;

    // Wake-up by the head office: the pause that ends a cycle while it is live, in seconds
    // (REPLICORDA_PAUSA_DESPERTAR, 0 to 86400; 0 turns the wake-up off), and the random
    // delay of up to this many milliseconds before a woken cycle
    // (REPLICORDA_DESPERTAR_ESPALHAR_MS, 0 to 600000).
    std::int32_t pausaDespertarSegundos = 300;
    std::int32_t espalharDespertarMs = 0;

    // Thresholds of the status check (replicorda --status), in minutes; unset: the
    // default, or for --status the threshold the service recorded.
    // An entry failing for longer than this is a WARNING (REPLICORDA_ALERTA_FALHA_MINUTOS,
    // default 60).
    std::optional<int> alertaFalhaMinutos = std::nullopt;
    // The oldest pending entry older than this is a WARNING, seen with --live
    // (REPLICORDA_ALERTA_PENDENTE_MINUTOS, default 15).
    std::optional<int> alertaPendenteMinutos = std::nullopt;
    // No cycle ended for longer than this is CRITICAL (REPLICORDA_ALERTA_SEM_CICLO_MINUTOS);
    // default: the longer of ten minutes and three pauses plus the one-minute wait.
    std::optional<int> alertaSemCicloMinutos = std::nullopt;
    // Cycles that have not reached the server for longer than this are a WARNING
    // (REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS, default 15).
    std::optional<int> alertaSemServidorMinutos = std::nullopt;
};

// The defaults, overridden by the environment variables named above. Throws
// std::runtime_error naming the setting when a value is invalid.
Configuracao LeConfiguracao();

// An integer setting from the environment variable `nome`: `padrao` when it is unset or
// empty; a decimal number from `minimo` to `maximo` otherwise. Anything else throws
// std::runtime_error naming the setting and the range.
std::int64_t LeInteiroConfiguracao(const char* nome, std::int64_t padrao, std::int64_t minimo,
                                   std::int64_t maximo);

// The client configuration text of REPLICORDA_CONFIG_CLIENTE's value: entries separated by
// ";" or line ends, each "Name = Value", given back one per line. Throws
// std::invalid_argument for an entry without "=" or a text too long for the client.
std::string ConfiguracaoClienteDe(const std::string& valor);

} // namespace replicorda
