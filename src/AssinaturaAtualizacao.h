#pragma once
// Signed updates. A stored executable is installed only when it carries an Ed25519
// signature, over its version text and its bytes, made with the publisher's secret key.
// The signature travels as a trailer after the executable's bytes (an executable runs
// with trailing data, so the installed file keeps it):
//   <executable bytes> <64-byte signature> "RPLSIG01"

#include <filesystem>
#include <optional>
#include <string>

namespace replicorda {

// Key files: the public key beside the executable, the secret one with the publisher.
inline constexpr const char* ArquivoChavePublica = "replicorda-update.pub";
inline constexpr const char* ArquivoChaveSecreta = "replicorda-update.key";

struct ParDeChaves {
    std::string publica; // 32 bytes
    std::string secreta; // 64 bytes
};

ParDeChaves GeraChaves();

// The blob to store in ARQUIVOS_SECUNDARIOS.ARQUIVO for that executable and VERSAO.
std::string AssinaAtualizacao(const std::string& executavel, const std::string& versao,
                              const std::string& chaveSecreta);

// Nothing when `blob` is signed for `versao` by the holder of `chavePublica`; otherwise
// why not.
std::optional<std::string> VerificaAtualizacaoAssinada(const std::string& blob,
                                                       const std::string& versao,
                                                       const std::string& chavePublica);

// Key files hold the key in hexadecimal on one line.
void GravaChave(const std::filesystem::path& arquivo, const std::string& chave, bool secreta);
// Fails (std::runtime_error) when the file is missing or does not hold a key of `bytes`.
std::string LeChave(const std::filesystem::path& arquivo, std::size_t bytes);

} // namespace replicorda
