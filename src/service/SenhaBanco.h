#pragma once
// The server password, read from the vault database on the server host and unscrambled.

#include "service/Configuracao.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace replicorda {

// The password of the ZAVRE login: the first SENHAS row of the vault "host/port:Senha_Gestaro"
// unscrambled, or the default password when the vault yields nothing. Logs in with the
// configured vault user and client configuration. Never fails and never logs.
std::string PegaSenhaBanco(const std::string& host, const std::string& porta,
                           const Configuracao& configuracao);

// What a login to the server needs, as every caller reaches it: SYSEMP.DAT's server
// section in `pasta` gives the connection string, and the vault on that host the password
// (PegaSenhaBanco).
struct AcessoServidor {
    std::string texto;
    std::string senha;
};
AcessoServidor PegaAcessoServidor(const std::filesystem::path& pasta,
                                  const Configuracao& configuracao);

// Unscrambles a stored password with the key: each stored character's low 8 bits c give
// the byte (S - c - 1) mod 256, S being the key's UTF-16 code units summed modulo 256;
// the bytes are Windows-1252 text.
std::string DecodificaSenha(std::string_view guardada, std::string_view chave);

// The exact inverse, for whoever fills the vault: the text to store so that
// DecodificaSenha gives `senha` back. Fails (std::invalid_argument) for a character that
// the key would turn into one no Windows-1252 column can hold.
std::string CodificaSenha(std::string_view senha, std::string_view chave);

} // namespace replicorda
