/*
 * Checks the conversions between UTF-8, which the callers use, and Windows-1252, UTF-16 and file
 * paths, along with the rule that decides whether a file's bytes are UTF-8. The tests work on
 * strings in memory and compare exact bytes or a round trip.
 */
#include "platform/Codificacao.h"

#include <gtest/gtest.h>

namespace replicorda::platform {
namespace {

TEST(CodificacaoTest, ParaAnsiUmBytePorCaractere) {
    EXPECT_EQ(ParaAnsi("Março ção"), "Mar\xE7o \xE7\xE3o");
    // These characters sit between 80 and 9F, the range where Windows-1252 has printable signs and
    // ISO-8859-1 has control codes.
    EXPECT_EQ(ParaAnsi("€ – “x”"), "\x80 \x96 \x93x\x94");
    EXPECT_EQ(ParaAnsi(""), "");
}

TEST(CodificacaoTest, ParaAnsiTrocaOQueNaoCabePorInterrogacao) {
    // One question mark stands for one character, not for one byte: the sign here takes three
    // bytes in UTF-8 and the next one four.
    EXPECT_EQ(ParaAnsi("a中b"), "a?b");
    EXPECT_EQ(ParaAnsi("a😀b"), "a?b");
    EXPECT_EQ(ParaAnsi("a\xFF"
                       "b"),
              "a?b");                       // not UTF-8
    EXPECT_EQ(ParaAnsi("fim\xC3"), "fim?"); // cut short
}

// Five byte values have no character in Windows-1252, yet they too must survive the way to UTF-8
// and back.
TEST(CodificacaoTest, TodosOsBytesAnsiVoltamIguais) {
    std::string todos;
    for (int i = 0; i < 256; ++i)
        todos += static_cast<char>(i);
    EXPECT_EQ(ParaAnsi(DeAnsi(todos)), todos);
    EXPECT_EQ(DeAnsi("\xE7\xE3\x80"), "çã€");
}

TEST(CodificacaoTest, Utf16NosDoisSentidos) {
    // The last character lies beyond 16 bits and needs a surrogate pair, whose halves must keep
    // their order in both byte orders.
    const std::string texto = "COMUNICAÇÃO 😀";
    for (auto ordem : {OrdemBytes::Little, OrdemBytes::Big})
        EXPECT_EQ(DeUtf16(ParaUtf16(texto, ordem), ordem), texto);
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end.
    EXPECT_EQ(ParaUtf16("Aç", OrdemBytes::Little), std::string("A\0\xE7\0", 4));
    EXPECT_EQ(ParaUtf16("Aç", OrdemBytes::Big), std::string("\0A\0\xE7", 4));
}

TEST(CodificacaoTest, CaminhosGuardamAcentos) {
    auto caminho = CaminhoDeTexto("log/Março");
    EXPECT_EQ(TextoDeCaminho(caminho), "log/Março");
    EXPECT_EQ(TextoDeCaminho(caminho.filename()), "Março");
}

// Which settings files are read as UTF-8: valid UTF-8 holding a byte above 127.
TEST(CodificacaoTest, Utf8NaoAscii) {
    struct Caso {
        const char* nome;
        std::string bytes;
        bool utf8;
    };
    // A single bad byte makes the whole text count as not UTF-8, and so does a sequence cut at the
    // end. Plain ASCII gives false although it is valid, while a byte-order mark alone gives true,
    // being itself three bytes above 127.
    const Caso casos[] = {
        {"windows1252ComAcentos", "S\xE3o Jo\xE3o", false},
        {"utf8", "São João", true},
        {"utf8ComMarca", "\xEF\xBB\xBFSão", true},
        {"soMarca", "\xEF\xBB\xBF", true},
        {"ascii", "Sao Joao", false},
        {"vazio", "", false},
        {"utf8MaisUmByte1252", "São Jo\xE3o", false},
        {"cortadoNoFim", "S\xC3", false},
        {"longoDemais", "\xC0\xAF", false}, // "/" in two bytes
        {"longoDemaisTres", "\xE0\x80\xAF", false},
        {"metadeDePar", "\xED\xA0\x80", false}, // a UTF-16 surrogate
        {"alemDoUnicode", "\xF4\x90\x80\x80", false},
        {"quatroBytes", "\xF0\x9F\x98\x80", true},
        {"continuacaoSolta", "a\x80", false},
        {"euroEm1252", "\x80 10", false},
    };
    for (const auto& caso : casos)
        EXPECT_EQ(EhUtf8NaoAscii(caso.bytes), caso.utf8) << caso.nome;
}

TEST(CodificacaoTest, ContaCaracteres) {
    // Characters are counted, not bytes: this text takes five bytes.
    EXPECT_EQ(ContaCaracteres("ção"), 3u);
    EXPECT_EQ(ContaCaracteres(""), 0u);
}

} // namespace
} // namespace replicorda::platform
