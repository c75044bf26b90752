/*
 * Builds and checks signed update blobs: a fixed-size header, its detached signature, then the
 * executable. AssinaAtualizacao signs only the header, which binds the executable through its
 * length and SHA-512. VerificadorAtualizacao takes the blob in pieces of whatever size: Recebe
 * gathers the start, has it verified once complete, then hashes and returns the executable's
 * bytes, and Conclui settles whether they were the signed ones. Until Conclui returns, what Recebe
 * gave out is unproven. Keys travel between the tools as hex text files through GravaChave and
 * LeChave.
 */
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <cstring>

namespace replicorda {
namespace {

constexpr std::string_view Magica = "RPLATUAL";
// DecodificaCabecalho takes no other number, so raising it makes every blob signed before
// unreadable here.
constexpr std::uint16_t VersaoFormato = 2;

// Called wherever libsodium may be used first: sodium_init returns 1 when it is already
// initialised, so only a negative result is a failure.
void IniciaSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Writes the lowest byte first whatever the machine's own order: 300 in 2 bytes becomes 2C 01. The
// destination must already be long enough, as nothing is appended.
void PoeNumero(std::string& destino, std::size_t posicao, std::uint64_t valor, int bytes) {
    for (int i = 0; i < bytes; ++i)
        destino[posicao + static_cast<std::size_t>(i)] = static_cast<char>(valor >> (8 * i));
}

std::uint64_t TiraNumero(std::string_view origem, std::size_t posicao, int bytes) {
    std::uint64_t valor = 0;
    // Runs from the highest byte down: 2C 01 gives 1, then 1 * 256 + 0x2C = 300. The unsigned cast
    // keeps bytes above 0x7F from being sign-extended into the bits already read.
    for (int i = bytes; i-- > 0;)
        valor =
            valor << 8 | static_cast<unsigned char>(origem[posicao + static_cast<std::size_t>(i)]);
    return valor;
}

} // namespace

ParDeChaves GeraChaves() {
    IniciaSodium();
    ParDeChaves par;
    // libsodium writes through bare pointers, so both strings need their full size first.
    par.publica.resize(crypto_sign_PUBLICKEYBYTES);
    par.secreta.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(par.publica.data()),
                        reinterpret_cast<unsigned char*>(par.secreta.data()));
    return par;
}

std::string CodificaCabecalho(const CabecalhoAtualizacao& c) {
    // The version's field runs from offset 14 to 77; a text over 64 bytes would run into the
    // length at 78.
    if (c.versao.empty() || c.versao.size() > MaximoTextoVersao)
        throw std::invalid_argument("A version text of 1 to 64 bytes is needed");
    // The zero fill also pads the version's field, and DecodificaCabecalho refuses padding that is
    // not zero.
    std::string bytes(TamanhoCabecalho, '\0');
    bytes.replace(0, Magica.size(), Magica);
    PoeNumero(bytes, 8, VersaoFormato, 2);
    PoeNumero(bytes, 10, static_cast<std::uint16_t>(c.plataforma), 2);
    PoeNumero(bytes, 12, c.versao.size(), 2);
    bytes.replace(14, c.versao.size(), c.versao);
    PoeNumero(bytes, 78, c.tamanho, 8);
    std::memcpy(bytes.data() + 86, c.sha512.data(), c.sha512.size());
    return bytes;
}

// Only parses: the fields mean nothing until VerificaCabecalho has checked the signature over
// these same bytes. The size is tested first, as the reads at fixed offsets rely on it.
std::optional<CabecalhoAtualizacao> DecodificaCabecalho(std::string_view bytes) {
    if (bytes.size() < TamanhoCabecalho || bytes.substr(0, Magica.size()) != Magica ||
        TiraNumero(bytes, 8, 2) != VersaoFormato)
        return std::nullopt;
    CabecalhoAtualizacao c;
    c.plataforma = static_cast<platform::PlataformaExecutavel>(TiraNumero(bytes, 10, 2));
    const std::size_t tamanhoVersao = TiraNumero(bytes, 12, 2);
    if (tamanhoVersao == 0 || tamanhoVersao > MaximoTextoVersao)
        return std::nullopt;
    c.versao = std::string(bytes.substr(14, tamanhoVersao));
    // With a 9-byte version, bytes 23 to 77 must be zero, so nothing can be carried unnoticed
    // behind the text.
    for (std::size_t i = 14 + tamanhoVersao; i < 78; ++i)
        if (bytes[i] != '\0')
            return std::nullopt;
    c.tamanho = TiraNumero(bytes, 78, 8);
    std::memcpy(c.sha512.data(), bytes.data() + 86, c.sha512.size());
    return c;
}

Sha512::Sha512() {
    IniciaSodium();
    crypto_hash_sha512_init(&estado_);
}

void Sha512::Acrescenta(std::string_view bytes) {
    crypto_hash_sha512_update(&estado_, Bytes(bytes), bytes.size());
}

// Finishes the hash state, so it is called once, after the last Acrescenta.
std::array<unsigned char, 64> Sha512::Resultado() {
    std::array<unsigned char, 64> resultado{};
    crypto_hash_sha512_final(&estado_, resultado.data());
    return resultado;
}

std::string AssinaAtualizacao(const std::string& executavel,
                              platform::PlataformaExecutavel plataforma, const std::string& versao,
                              const std::string& chaveSecreta) {
    IniciaSodium();
    // The signing call gets a bare pointer without a length, so a shorter key would be read past
    // its end.
    if (chaveSecreta.size() != crypto_sign_SECRETKEYBYTES)
        throw std::invalid_argument("Not a secret update key");
    CabecalhoAtualizacao c;
    c.plataforma = plataforma;
    c.versao = versao;
    c.tamanho = executavel.size();
    Sha512 hash;
    hash.Acrescenta(executavel);
    c.sha512 = hash.Resultado();
    std::string blob = CodificaCabecalho(c);
    std::string assinatura(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(assinatura.data()), nullptr, Bytes(blob),
                         blob.size(), Bytes(chaveSecreta));
    blob.reserve(InicioExecutavel + executavel.size());
    // The same order in which Recebe takes the blob apart.
    return blob + assinatura + executavel;
}

// `versao` and `tamanhoBlob` are what the server's row claims; the signed header is later held
// against both.
VerificadorAtualizacao::VerificadorAtualizacao(std::string chavePublica, std::string versao,
                                               platform::PlataformaExecutavel propria,
                                               std::uint64_t tamanhoBlob)
    : chavePublica_(std::move(chavePublica)), versao_(std::move(versao)), propria_(propria),
      tamanhoBlob_(tamanhoBlob) {
    if (chavePublica_.size() != crypto_sign_PUBLICKEYBYTES)
        throw AtualizacaoRecusada("the update key is not a public key");
}

// The returned view points into the caller's `bytes` and is empty while the start is still being
// gathered, so it must be used before that buffer goes away.
std::string_view VerificadorAtualizacao::Recebe(std::string_view bytes) {
    if (!cabecalho_) {
        // If 10 bytes are missing and a piece of 100 arrives, 10 complete the start and the other
        // 90 go on as executable.
        const std::size_t faltam = InicioExecutavel - inicio_.size();
        inicio_.append(bytes.substr(0, faltam));
        // Unlike substr, remove_prefix does not clamp: a piece shorter than `faltam` needs the
        // min.
        bytes.remove_prefix(std::min(faltam, bytes.size()));
        if (inicio_.size() < InicioExecutavel)
            return {};
        VerificaCabecalho();
    }
    recebidos_ += bytes.size();
    // Tested before the bytes are hashed or returned, so the caller never gets more than the
    // signed length to write.
    if (recebidos_ > cabecalho_->tamanho)
        throw AtualizacaoRecusada("the stored build is longer than its signed header says");
    hash_.Acrescenta(bytes);
    return bytes;
}

void VerificadorAtualizacao::VerificaCabecalho() {
    auto c = DecodificaCabecalho(inicio_);
    if (!c)
        throw AtualizacaoRecusada("the stored build does not start with a signed header of "
                                  "format 2",
                                  true);
    const std::string_view cabecalho(inicio_.data(), TamanhoCabecalho);
    const std::string_view assinatura(inicio_.data() + TamanhoCabecalho, TamanhoAssinatura);
    // Comes before the comparisons below, so that they judge only fields the key's owner signed.
    if (crypto_sign_verify_detached(Bytes(assinatura), Bytes(cabecalho), cabecalho.size(),
                                    Bytes(chavePublica_)) != 0)
        throw AtualizacaoRecusada("the signature does not match the update key");
    if (c->versao != versao_)
        throw AtualizacaoRecusada("the build was signed as version " + c->versao + ", not " +
                                  versao_);
    if (c->plataforma != propria_)
        throw AtualizacaoRecusada(std::string("the build was signed for ") +
                                  platform::NomePlataforma(c->plataforma) + ", not " +
                                  platform::NomePlataforma(propria_));
    // The first test keeps the unsigned subtraction from wrapping round for a blob shorter than
    // its own start.
    if (tamanhoBlob_ < InicioExecutavel || c->tamanho != tamanhoBlob_ - InicioExecutavel)
        throw AtualizacaoRecusada("the stored build's length (" + std::to_string(tamanhoBlob_) +
                                  " bytes) does not match its signed header");
    // Set last, since it is what makes Recebe treat bytes as executable: after a refusal it stays
    // empty, and another call is refused again.
    cabecalho_ = std::move(c);
}

void VerificadorAtualizacao::Conclui() {
    // The data ended before the start was complete, so VerificaCabecalho never ran.
    if (!cabecalho_)
        throw AtualizacaoRecusada(inicio_.empty() ? "the stored build is empty"
                                                  : "the stored build is shorter than a signed "
                                                    "header",
                                  true);
    // Recebe has already refused any excess, so a difference here means missing bytes.
    if (recebidos_ != cabecalho_->tamanho)
        throw AtualizacaoRecusada("the stored build is shorter than its signed header says");
    if (hash_.Resultado() != cabecalho_->sha512)
        throw AtualizacaoRecusada("the stored build's SHA-512 does not match its signed header");
}

void GravaChave(const std::filesystem::path& arquivo, const std::string& chave, bool secreta) {
    // Two digits for each byte and one place for the zero that sodium_bin2hex writes at the end: a
    // 32-byte key needs 65, and pop_back leaves 64.
    std::string hex(chave.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), Bytes(chave), chave.size());
    hex.pop_back();
    if (secreta) {
        // Created readable by its owner only, before anything is written into it.
        platform::CriaArquivoPrivado(arquivo, hex + "\n");
        sodium_memzero(hex.data(), hex.size());
    } else {
        platform::GravaArquivo(arquivo, hex + "\n");
    }
}

std::string LeChave(const std::filesystem::path& arquivo, std::size_t bytes) {
    auto texto = platform::LeArquivo(arquivo);
    if (!texto)
        throw std::runtime_error("No key file " + platform::TextoDeCaminho(arquivo));
    // With no characters to ignore, sodium_hex2bin fails on anything but hex digits, even the line
    // end that GravaChave writes.
    while (!texto->empty() &&
           (texto->back() == '\n' || texto->back() == '\r' || texto->back() == ' '))
        texto->pop_back();
    std::string chave(bytes, '\0');
    std::size_t lidos = 0;
    // Text that is too long fails in the call, but text that is too short decodes without error
    // and leaves zeros at the end of the key; comparing `lidos` catches that. For 32 bytes exactly
    // 64 digits pass.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(chave.data()), chave.size(), texto->data(),
                       texto->size(), nullptr, &lidos, nullptr) != 0 ||
        lidos != bytes)
        throw std::runtime_error(platform::TextoDeCaminho(arquivo) + " does not hold a key");
    return chave;
}

} // namespace replicorda
