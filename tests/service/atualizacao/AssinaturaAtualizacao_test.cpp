// The signed blob's fixed layout, its check over a blob given in pieces, what it refuses,
// and the key files.

#include "Falsos.h"
#include "platform/Executavel.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using platform::NumerosVersao;
using platform::PlataformaExecutavel;

std::string Build(const NumerosVersao& versao) {
    return test::ExecutavelComVersao(VERSAO_AMOSTRA, versao);
}

TEST(AssinaturaTest, CabecalhoDeLayoutFixo) {
    auto par = GeraChaves();
    const std::string exe = Build({1, 0, 123, 65535});
    auto blob =
        AssinaAtualizacao(exe, PlataformaExecutavel::LinuxX86_64, "1.0.123.65535", par.secreta);
    ASSERT_EQ(blob.size(), InicioExecutavel + exe.size());
    // The length is given because the text holds zero bytes, where a plain literal would end. Byte
    // 8 holds format 2 and byte 12 the length of the version text, 0x0D for 13, each with the low
    // byte first.
    EXPECT_EQ(blob.substr(0, 14), std::string("RPLATUAL\x02\x00\x01\x00\x0D\x00", 14));
    EXPECT_EQ(blob.substr(14, 13), "1.0.123.65535");
    // The version field is 64 bytes long, from 14 to 77. The text fills 13 of them and the other
    // 51 must be zero.
    EXPECT_EQ(blob.substr(27, 78 - 27), std::string(78 - 27, '\0'));
    EXPECT_EQ(blob.substr(InicioExecutavel), exe);
    auto c = DecodificaCabecalho(blob);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->versao, "1.0.123.65535");
    EXPECT_EQ(c->tamanho, exe.size());
    EXPECT_EQ(c->plataforma, PlataformaExecutavel::LinuxX86_64);
    // Every header that is not laid out exactly so is no header.
    auto comByte = [&](std::size_t i, char b) {
        // Each change is made on a fresh copy, so every refusal comes from one altered byte alone.
        auto outro = blob;
        outro[i] = b;
        return outro;
    };
    EXPECT_FALSE(DecodificaCabecalho(comByte(0, 'X')));
    EXPECT_FALSE(DecodificaCabecalho(comByte(8, 1)));       // format 1
    EXPECT_FALSE(DecodificaCabecalho(comByte(12, 0)));      // no version text
    EXPECT_FALSE(DecodificaCabecalho(comByte(12, 65)));     // longer than its field
    EXPECT_FALSE(DecodificaCabecalho(comByte(40, 'x')));    // bytes after the version text
    EXPECT_FALSE(DecodificaCabecalho(blob.substr(0, 149))); // short
    // The encoder throws on 65 characters instead of cutting them, the same bound the decoder
    // applies to the length at byte 12.
    EXPECT_THROW(CodificaCabecalho({PlataformaExecutavel::LinuxX86_64, std::string(65, '1')}),
                 std::invalid_argument);
}

// The verifier over a whole blob given in pieces of `pedaco` bytes; the executable bytes it
// handed back, or the reason it refused.
std::pair<std::string, std::string> Verifica(const std::string& blob, const std::string& chave,
                                             const std::string& versao, std::size_t pedaco,
                                             std::optional<std::uint64_t> tamanho = {}) {
    // Declared outside the try so that bytes handed back before a refusal are still returned with
    // the reason.
    std::string executavel;
    try {
        VerificadorAtualizacao v(chave, versao, PlataformaExecutavel::LinuxX86_64,
                                 tamanho.value_or(blob.size()));
        // The last piece may be shorter, as substr stops at the end of the blob. A piece size of 0
        // would never advance. An empty blob skips the loop and must be refused by the constructor
        // or by Conclui.
        for (std::size_t i = 0; i < blob.size(); i += pedaco)
            executavel += v.Recebe(std::string_view(blob).substr(i, pedaco));
        // Needed even when no piece was refused: a blob that stops early can only be recognised
        // once the caller says there is no more.
        v.Conclui();
        return {executavel, ""};
    } catch (const AtualizacaoRecusada& e) {
        return {executavel, e.what()};
    }
}

TEST(AssinaturaTest, VerificacaoEmPedacos) {
    auto par = GeraChaves();
    const std::string exe = Build({1, 0, 123, 65535});
    const std::string versao = "1.0.123.65535";
    auto blob = AssinaAtualizacao(exe, PlataformaExecutavel::LinuxX86_64, versao, par.secreta);
    // The result must not depend on where the blob is cut: one-byte pieces split every field, and
    // the last size passes everything in a single call.
    for (std::size_t pedaco : {1ul, 7ul, 214ul, 4096ul, blob.size()}) {
        auto [executavel, motivo] = Verifica(blob, par.publica, versao, pedaco);
        EXPECT_EQ(motivo, "") << pedaco;
        // Compared inside EXPECT_TRUE so that a failure does not print both executables.
        EXPECT_TRUE(executavel == exe) << pedaco;
    }
    auto alterado = [&](std::size_t i) {
        auto outro = blob;
        outro[i] ^= 1;
        return outro;
    };
    // Here the executable comes first and the signature and tag last, so the blob does not begin
    // with the expected header.
    const auto firstFormat = exe + std::string(64, 's') + "RPLSIG01";
    // An empty tamanho declares the blob's real size. Byte 20 lies in the version text and breaks
    // the signature, while a changed executable byte leaves the signature valid and fails only the
    // SHA-512 check. The "cortado" and "sobra" cases declare the right size but deliver one byte
    // less or more; "tamanhoDiferente" declares one byte too many.
    struct {
        const char* nome;
        std::string blob, chave, versao;
        std::optional<std::uint64_t> tamanho;
        const char* motivo;
    } casos[] = {
        {"outraChave", blob, GeraChaves().publica, versao, {}, "signature does not match"},
        {"cabecalhoAlterado", alterado(20), par.publica, versao, {}, "signature does not match"},
        {"assinaturaAlterada", alterado(160), par.publica, versao, {}, "signature does not match"},
        {"executavelAlterado",
         alterado(InicioExecutavel + 100),
         par.publica,
         versao,
         {},
         "SHA-512 does not match"},
        {"outraVersao", blob, par.publica, "1.0.124.0000", {}, "signed as version 1.0.123.65535"},
        {"cortado", blob.substr(0, blob.size() - 1), par.publica, versao, blob.size(),
         "shorter than its signed header"},
        {"tamanhoDiferente", blob, par.publica, versao, blob.size() + 1, "length"},
        {"sobra", blob + "x", par.publica, versao, blob.size(), "longer than"},
        {"primeiroFormato", firstFormat, par.publica, versao, {}, "format 2"},
        {"vazio", "", par.publica, versao, {}, "empty"},
        {"soCabecalho", blob.substr(0, 100), par.publica, versao, {}, "shorter than a signed"},
        {"windows",
         AssinaAtualizacao(exe, PlataformaExecutavel::WindowsX86_64, versao, par.secreta),
         par.publica,
         versao,
         {},
         "signed for Windows x86-64, not Linux x86-64"},
    };
    for (const auto& c : casos) {
        auto [executavel, motivo] = Verifica(c.blob, c.chave, c.versao, 1000, c.tamanho);
        EXPECT_NE(motivo.find(c.motivo), std::string::npos) << c.nome << ": " << motivo;
    }
}

TEST(AssinaturaTest, ArquivosDeChave) {
    test::PastaTemporaria pasta;
    auto par = GeraChaves();
    GravaChave(pasta / "k.key", par.secreta, true);
    GravaChave(pasta / "k.pub", par.publica, false);
    // The true passed for the secret key must leave the file readable and writable by its owner
    // alone. The mask drops the bits beyond the ordinary permissions.
    EXPECT_EQ(fs::status(pasta / "k.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(LeChave(pasta / "k.key", 64), par.secreta);
    EXPECT_EQ(LeChave(pasta / "k.pub", 32), par.publica);
    EXPECT_THROW(GravaChave(pasta / "k.key", par.secreta, true), std::exception); // no overwrite
    // The second argument is the exact key length, 64 bytes for the secret key and 32 for the
    // public one, so one kind cannot be loaded as the other.
    EXPECT_THROW(LeChave(pasta / "k.pub", 64), std::runtime_error);
    EXPECT_THROW(LeChave(pasta / "falta.pub", 32), std::runtime_error);
}

} // namespace
} // namespace replicorda
