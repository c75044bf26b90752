#pragma once
// Signed updates. A stored executable is installed only when its publisher signed it, with
// an Ed25519 key, for one platform and one version text. The blob stored in
// ARQUIVOS_SECUNDARIOS.ARQUIVO is
//   <header, 150 bytes> <Ed25519 signature of the header, 64 bytes> <the executable>
// and the header (integers little-endian) is
//   offset 0, 8 bytes    "RPLATUAL"
//          8, 2          format version: 2
//         10, 2          platform: 1 Linux x86-64, 2 Windows x86-64
//         12, 2          length of the version text: 1 to 64
//         14, 64         the version text, then zero bytes up to the field's end
//         78, 8          length of the executable
//         86, 64         SHA-512 of the executable
// Every field has one place and one length, so no byte of a signed blob can be read as
// another field. The header signs the executable through its hash: a station checks the
// header before it downloads anything more, and hashes the executable as it arrives.
// The first format (a trailer "RPLSIG01" after the executable) is no longer accepted.

#include "platform/Executavel.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sodium.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace replicorda {

// Key files: the public key beside the executable, the secret one with the publisher.
inline constexpr const char* ArquivoChavePublica = "replicorda-update.pub";
inline constexpr const char* ArquivoChaveSecreta = "replicorda-update.key";

inline constexpr std::size_t TamanhoCabecalho = 150;
inline constexpr std::size_t TamanhoAssinatura = 64;
// Bytes of a blob before the executable.
inline constexpr std::size_t InicioExecutavel = TamanhoCabecalho + TamanhoAssinatura;
inline constexpr std::size_t MaximoTextoVersao = 64;

struct ParDeChaves {
    std::string publica; // 32 bytes
    std::string secreta; // 64 bytes
};

ParDeChaves GeraChaves();

struct CabecalhoAtualizacao {
    platform::PlataformaExecutavel plataforma = platform::PlataformaExecutavel::Desconhecida;
    std::string versao;
    std::uint64_t tamanho = 0;
    std::array<unsigned char, 64> sha512{};
};

// The header's bytes; fails (std::invalid_argument) for a version text of no allowed
// length.
std::string CodificaCabecalho(const CabecalhoAtualizacao& cabecalho);
// The header in `bytes` (at least TamanhoCabecalho of them), or nothing when they are not
// a format 2 header laid out exactly as above.
std::optional<CabecalhoAtualizacao> DecodificaCabecalho(std::string_view bytes);

// SHA-512 of a byte sequence given in pieces.
class Sha512 {
public:
    Sha512();
    void Acrescenta(std::string_view bytes);
    std::array<unsigned char, 64> Resultado();

private:
    crypto_hash_sha512_state estado_;
};

// The whole blob to store for `executavel`, a build for `plataforma` published as
// `versao`.
std::string AssinaAtualizacao(const std::string& executavel,
                              platform::PlataformaExecutavel plataforma, const std::string& versao,
                              const std::string& chaveSecreta);

// Why a stored build is not installed.
class AtualizacaoRecusada : public std::runtime_error {
public:
    explicit AtualizacaoRecusada(const std::string& motivo, bool semCabecalho = false)
        : std::runtime_error(motivo), semCabecalho_(semCabecalho) {}
    // The blob does not start with a format 2 header (unsigned, or the first format).
    bool SemCabecalho() const { return semCabecalho_; }

private:
    bool semCabecalho_;
};

// Checks a stored blob as it is read, without holding it: the header and its signature
// first, then the executable's length and hash at the end. Every failure throws
// AtualizacaoRecusada.
class VerificadorAtualizacao {
public:
    // `tamanhoBlob`: the stored blob's length as the server reports it.
    VerificadorAtualizacao(std::string chavePublica, std::string versao,
                           platform::PlataformaExecutavel propria, std::uint64_t tamanhoBlob);
    // The next bytes of the blob; returns those of them that belong to the executable.
    std::string_view Recebe(std::string_view bytes);
    // Every byte was given: the executable has the length and hash of the header.
    void Conclui();

private:
    void VerificaCabecalho();

    std::string chavePublica_, versao_;
    platform::PlataformaExecutavel propria_;
    std::uint64_t tamanhoBlob_;
    std::string inicio_; // the header and signature, until checked
    std::optional<CabecalhoAtualizacao> cabecalho_;
    std::uint64_t recebidos_ = 0; // bytes of the executable
    Sha512 hash_;
};

// Key files hold the key in hexadecimal on one line.
void GravaChave(const std::filesystem::path& arquivo, const std::string& chave, bool secreta);
// Fails (std::runtime_error) when the file is missing or does not hold a key of `bytes`.
std::string LeChave(const std::filesystem::path& arquivo, std::size_t bytes);

} // namespace replicorda
