#include "platform/Codificacao.h"

#include <gtest/gtest.h>

namespace replicorda::platform {
namespace {

TEST(CodificacaoTest, ParaAnsiUmBytePorCaractere) {
    EXPECT_EQ(ParaAnsi("Março ção"), "Mar\xE7o \xE7\xE3o");
    EXPECT_EQ(ParaAnsi("€ – “x”"), "\x80 \x96 \x93x\x94");
    EXPECT_EQ(ParaAnsi(""), "");
}

TEST(CodificacaoTest, ParaAnsiTrocaOQueNaoCabePorInterrogacao) {
    EXPECT_EQ(ParaAnsi("a中b"), "a?b");
    EXPECT_EQ(ParaAnsi("a😀b"), "a?b");
    EXPECT_EQ(ParaAnsi("a\xFF"
                       "b"),
              "a?b");                       // not UTF-8
    EXPECT_EQ(ParaAnsi("fim\xC3"), "fim?"); // cut short
}

TEST(CodificacaoTest, TodosOsBytesAnsiVoltamIguais) {
    std::string todos;
    for (int i = 0; i < 256; ++i)
        todos += static_cast<char>(i);
    EXPECT_EQ(ParaAnsi(DeAnsi(todos)), todos);
    EXPECT_EQ(DeAnsi("\xE7\xE3\x80"), "çã€");
}

TEST(CodificacaoTest, Utf16NosDoisSentidos) {
    const std::string texto = "COMUNICAÇÃO 😀";
    for (auto ordem : {OrdemBytes::Little, OrdemBytes::Big})
        EXPECT_EQ(DeUtf16(ParaUtf16(texto, ordem), ordem), texto);
    EXPECT_EQ(ParaUtf16("Aç", OrdemBytes::Little), std::string("A\0\xE7\0", 4));
    EXPECT_EQ(ParaUtf16("Aç", OrdemBytes::Big), std::string("\0A\0\xE7", 4));
}

TEST(CodificacaoTest, CaminhosGuardamAcentos) {
    auto caminho = CaminhoDeTexto("log/Março");
    EXPECT_EQ(TextoDeCaminho(caminho), "log/Março");
    EXPECT_EQ(TextoDeCaminho(caminho.filename()), "Março");
}

TEST(CodificacaoTest, ContaCaracteres) {
    EXPECT_EQ(ContaCaracteres("ção"), 3u);
    EXPECT_EQ(ContaCaracteres(""), 0u);
}

} // namespace
} // namespace replicorda::platform
