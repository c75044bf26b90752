/*
 * Signs executables for distribution, checks them before use and keeps the keys in text files.
 * Signing and checking both build the signed message through the same helper, so the two sides
 * agree only as long as its layout stays unchanged. Signing appends the signature and a marker to
 * the executable; checking looks for the marker first, then cuts the blob at fixed distances from
 * its end. Keys are raw bytes in memory and hexadecimal on disk.
 */
#include "AssinaturaAtualizacao.h"

#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <sodium.h>
#include <stdexcept>

namespace replicorda {
namespace {

// Counted in the trailer length, and the last bytes of each signed blob. Changing it makes blobs
// signed earlier be refused.
constexpr std::string_view Marca = "RPLSIG01";

// sodium_init returns 1 when the library is already initialised and a negative value only on
// failure, so each operation can call this again at no risk.
void IniciaSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

// What is signed: a fixed label, the version text and the executable, so that a
// signature cannot be moved to another version or another file.
std::string Mensagem(const std::string& executavel, const std::string& versao) {
    // The NUL bytes keep the parts from running together: without them version "1.2" with a file
    // starting "3" would give the same message as version "1.23". They are added as single
    // characters because a C string would end at the NUL.
    std::string m = "Replicorda update";
    m += '\0';
    m += versao;
    m += '\0';
    m += executavel;
    return m;
}

// Borrows the string's buffer, so the pointer holds only while `s` lives and is not resized.
const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

// Both strings are sized first because crypto_sign_keypair writes fixed lengths into the buffers
// without being told their size.
ParDeChaves GeraChaves() {
    IniciaSodium();
    ParDeChaves par;
    par.publica.resize(crypto_sign_PUBLICKEYBYTES);
    par.secreta.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(par.publica.data()),
                        reinterpret_cast<unsigned char*>(par.secreta.data()));
    return par;
}

std::string AssinaAtualizacao(const std::string& executavel, const std::string& versao,
                              const std::string& chaveSecreta) {
    IniciaSodium();
    // The library takes the key as a bare pointer and reads the full length, so a shorter string
    // would be read past its end.
    if (chaveSecreta.size() != crypto_sign_SECRETKEYBYTES)
        throw std::invalid_argument("Not a secret update key");
    std::string assinatura(crypto_sign_BYTES, '\0');
    auto mensagem = Mensagem(executavel, versao);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(assinatura.data()), nullptr,
                         Bytes(mensagem), mensagem.size(), Bytes(chaveSecreta));
    return executavel + assinatura + std::string(Marca);
}

// Refusals come back as text; an exception here means that libsodium could not start.
std::optional<std::string> VerificaAtualizacaoAssinada(const std::string& blob,
                                                       const std::string& versao,
                                                       const std::string& chavePublica) {
    IniciaSodium();
    if (blob.empty())
        return "the stored executable is empty";
    const std::size_t trailer = crypto_sign_BYTES + Marca.size();
    // The size test comes first so that the subtractions cannot wrap. The trailer is 64 + 8 = 72
    // bytes, and a blob of exactly 72 is refused because no executable would be left.
    if (blob.size() <= trailer ||
        blob.compare(blob.size() - Marca.size(), Marca.size(), Marca) != 0)
        return "the stored executable carries no signature";
    if (chavePublica.size() != crypto_sign_PUBLICKEYBYTES)
        return "the update key is not a public key";
    // For a blob of 1072 bytes the executable is bytes 0 to 999, the signature 1000 to 1063 and
    // the marker the last eight.
    std::string executavel = blob.substr(0, blob.size() - trailer);
    std::string assinatura = blob.substr(executavel.size(), crypto_sign_BYTES);
    auto mensagem = Mensagem(executavel, versao);
    if (crypto_sign_verify_detached(Bytes(assinatura), Bytes(mensagem), mensagem.size(),
                                    Bytes(chavePublica)) != 0)
        return "the signature does not match this executable, this version and the update key";
    return std::nullopt;
}

void GravaChave(const std::filesystem::path& arquivo, const std::string& chave, bool secreta) {
    // sodium_bin2hex also writes a closing NUL: a 32-byte key needs 65 characters, and pop_back
    // then leaves the 64 digits.
    std::string hex(chave.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), Bytes(chave), chave.size());
    hex.pop_back();
    if (secreta) {
        // Created readable by its owner only, before anything is written into it.
        plataforma::CriaArquivoPrivado(arquivo, hex + "\n");
        sodium_memzero(hex.data(), hex.size());
    } else {
        plataforma::GravaArquivo(arquivo, hex + "\n");
    }
}

std::string LeChave(const std::filesystem::path& arquivo, std::size_t bytes) {
    auto texto = plataforma::LeArquivo(arquivo);
    if (!texto)
        throw std::runtime_error("No key file " + plataforma::TextoDeCaminho(arquivo));
    // With no ignore list and no end pointer, sodium_hex2bin rejects input that has anything after
    // the digits, so the line ending must go first.
    while (!texto->empty() &&
           (texto->back() == '\n' || texto->back() == '\r' || texto->back() == ' '))
        texto->pop_back();
    std::string chave(bytes, '\0');
    std::size_t lidos = 0;
    // Too many digits overflow the buffer size given and fail the call; too few decode without
    // error and are caught by `lidos`. A 32-byte key read as a 64-byte one stops there.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(chave.data()), chave.size(), texto->data(),
                       texto->size(), nullptr, &lidos, nullptr) != 0 ||
        lidos != bytes)
        throw std::runtime_error(plataforma::TextoDeCaminho(arquivo) + " does not hold a key");
    return chave;
}

} // namespace replicorda
