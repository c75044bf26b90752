#include "texto/Texto.h"

#include <gtest/gtest.h>
#include <string>

namespace replicorda::texto {
namespace {

// The three trimming rules side by side: each removes its own set and keeps the others.
TEST(TextoTest, CadaAparaComSuaRegra) {
    struct {
        const char* texto;
        const char* controlesEEspacos;
        const char* espacosTabsQuebras;
        const char* espacosIni;
    } casos[] = {
        {"  a b  ", "a b", "a b", "a b"},
        {"", "", "", ""},
        {" \t ", "", "", ""},
        {"\t\r\na\r\n", "a", "a", "\r\na\r\n"},
        {"\v\fa\f", "a", "\v\fa\f", "a"},
        {"\x01 a \x1f", "a", "\x01 a \x1f", "\x01 a \x1f"},
        {"\xC2\xA0"
         "a",
         "\xC2\xA0"
         "a",
         "\xC2\xA0"
         "a",
         "\xC2\xA0"
         "a"}, // no-break space stays
        {"a\t\tb", "a\t\tb", "a\t\tb", "a\t\tb"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(AparaControlesEEspacos(c.texto), c.controlesEEspacos) << c.texto;
        EXPECT_EQ(AparaEspacosTabsQuebras(c.texto), c.espacosTabsQuebras) << c.texto;
        EXPECT_EQ(AparaEspacosIni(c.texto), c.espacosIni) << c.texto;
    }
    // A byte zero inside the text is a control character like the others.
    EXPECT_EQ(AparaControlesEEspacos(std::string_view("\0a\0", 3)), "a");
}

// SQL names fold "a".."z" only; INI names fold every letter Windows-1252 has in both cases.
TEST(TextoTest, CadaMesmoNomeComSuaRegra) {
    struct {
        const char* a;
        const char* b;
        bool ascii;
        bool windows1252;
    } casos[] = {
        {"PRD_CODIGO", "prd_codigo", true, true},
        {"isc_dpb_", "ISC_DPB_", true, true},
        {"A$1", "a$1", true, true},
        {"", "", true, true},
        {"ABC", "ABCD", false, false},
        {"ABC", "ABD", false, false},
        {"comunicação", "COMUNICAÇÃO", false, true},
        {"ÿ", "Ÿ", false, true},
        {"š", "Š", false, true},
        {"œ", "Œ", false, true},
        {"ž", "Ž", false, true},
        {"ç", "ç", true, true},
        {"÷", "×", false, false}, // signs, not letters
        {"é", "E", false, false},
        {"ı", "I", false, false}, // not a Windows-1252 letter
    };
    for (const auto& c : casos) {
        EXPECT_EQ(MesmoNomeAscii(c.a, c.b), c.ascii) << c.a << " " << c.b;
        EXPECT_EQ(MesmoNomeAscii(c.b, c.a), c.ascii) << c.b << " " << c.a;
        EXPECT_EQ(MesmoNomeWindows1252(c.a, c.b), c.windows1252) << c.a << " " << c.b;
        EXPECT_EQ(MesmoNomeWindows1252(c.b, c.a), c.windows1252) << c.b << " " << c.a;
    }
}

} // namespace
} // namespace replicorda::texto
