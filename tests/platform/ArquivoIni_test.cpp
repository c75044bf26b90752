/*
 * Pins down how INI files are read and written: how names match, what is trimmed, which forms
 * numbers and booleans take, which encoding applies and which bytes a write leaves. The tests
 * mostly place raw bytes in a temporary folder, open the file through AbreArquivoIni, then compare
 * either the value read or the whole file. Names and values cross the interface as UTF-8 whatever
 * the file's encoding is. Where Wine's behaviour differs, a case is skipped or checked only by
 * reading the key back.
 */
#include "Falsos.h"
#include "platform/ArquivoIni.h"
#include "platform/Codificacao.h"
#include "texto/Texto.h"

#include <gtest/gtest.h>
#include <set>

namespace replicorda::platform {
namespace {

using test::GravaBytes;
using test::LeBytes;
using test::PastaTemporaria;

// A valor of nullopt means the text is no integer at all, which is different from reading as 0.
struct CasoInteiro {
    const char* texto;
    std::optional<std::int32_t> valor;
};

class ConverteInteiroTest : public ::testing::TestWithParam<CasoInteiro> {};

// The failure message puts the text in quotes so that cases made of spaces, or of nothing, can be
// seen.
TEST_P(ConverteInteiroTest, LeComoOsPerfis) {
    EXPECT_EQ(texto::ConverteInteiro(GetParam().texto), GetParam().valor)
        << '"' << GetParam().texto << '"';
}

// Leading spaces are skipped but a tab is not, and whatever follows the digits spoils the number.
// Hexadecimal starts with 0x, 0X or $, after the sign if there is one, so "-$10" is -16; a leading
// zero does not mean octal. Decimals outside 32 bits are refused, not wrapped. Hexadecimal is
// taken as a 32-bit pattern: 0xFFFFFFFF gives -1, while 0x100000000 needs a 33rd bit and is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Casos, ConverteInteiroTest,
    ::testing::Values(CasoInteiro{"0", 0}, CasoInteiro{"5", 5}, CasoInteiro{"3000", 3000},
                      CasoInteiro{"  12", 12}, CasoInteiro{" -5", -5}, CasoInteiro{"+7", 7},
                      CasoInteiro{"-3", -3}, CasoInteiro{"0x10", 16}, CasoInteiro{"0X1f", 31},
                      CasoInteiro{"$10", 16}, CasoInteiro{"-$10", -16}, CasoInteiro{"-0x10", -16},
                      CasoInteiro{"0xFFFFFFFF", -1}, CasoInteiro{"2147483647", 2147483647},
                      CasoInteiro{"-2147483648", INT32_MIN}, CasoInteiro{"007", 7},
                      CasoInteiro{"abc", std::nullopt}, CasoInteiro{"sim", std::nullopt},
                      CasoInteiro{"", std::nullopt}, CasoInteiro{"   ", std::nullopt},
                      CasoInteiro{"12abc", std::nullopt}, CasoInteiro{"1 2", std::nullopt},
                      CasoInteiro{"0x", std::nullopt}, CasoInteiro{"$", std::nullopt},
                      CasoInteiro{"-", std::nullopt}, CasoInteiro{"0x1G", std::nullopt},
                      CasoInteiro{"2147483648", std::nullopt},
                      CasoInteiro{"-2147483649", std::nullopt},
                      CasoInteiro{"0x100000000", std::nullopt}, CasoInteiro{"1.5", std::nullopt},
                      CasoInteiro{"\t4", std::nullopt}));

// Reading: a file's content (Windows-1252 unless it starts with a byte-order mark), what
// is asked for and what comes back.
struct CasoLeitura {
    // Becomes part of the test's name, where GoogleTest wants letters and digits without spaces,
    // and is what DiferenteNoWine looks up.
    const char* nome;
    std::string conteudo;
    const char* secao;
    const char* chave;
    std::string esperado;
};

class LeituraIniTest : public ::testing::TestWithParam<CasoLeitura> {};

// Wine's profile functions, unlike Windows', fold only the letters a..z when they match
// names, and rewrite the whole file on a write, with CR LF line ends and no blank line
// between sections. The cases that show it are left to Windows itself.
bool DiferenteNoWine(std::string_view nome) {
    // These names come from both the reading and the writing tables. A case renamed there must be
    // renamed here too, or it will run in full under Wine.
    static const std::set<std::string_view> casos = {"caixaDiferente",
                                                     "utf16",
                                                     "guardaFimLf",
                                                     "novaChaveNaSecao",
                                                     "novaSecaoNoFim",
                                                     "semFimDeLinhaFinal",
                                                     "secaoRepetidaEscreveNaPrimeira",
                                                     "linhasMistas"};
    // Outside Wine this is false for any name, so no case is left out.
    return test::SobWine() && casos.count(nome) > 0;
}

TEST_P(LeituraIniTest, DevolveOValor) {
    if (DiferenteNoWine(GetParam().nome))
        GTEST_SKIP() << "Wine's profile functions differ from Windows' here";
    PastaTemporaria pasta;
    GravaBytes(pasta / "t.ini", GetParam().conteudo);
    auto ini = AbreArquivoIni(pasta / "t.ini");
    // The default is a marker that no case stores, so an empty value and a missing key give
    // different results: "" for the first, "<padrao>" for the second.
    EXPECT_EQ(ini->LeTexto(GetParam().secao, GetParam().chave, "<padrao>"), GetParam().esperado);
}

// FF FE is the little-endian byte-order mark. It is added here because ParaUtf16 returns the text
// alone.
std::string Utf16Le(const std::string& utf8) {
    return "\xFF\xFE" + ParaUtf16(utf8, OrdemBytes::Little);
}

// Spaces around keys and values are dropped, then one matching pair of quotes, whose inner spaces
// stay; a lone quote is kept. The value begins after the first equals sign, so "K=a=b" gives
// "a=b". The first match wins for keys and for sections: with [A] followed by a later [a], a key
// found only in the second counts as missing. Values stop at 2047 characters, so 3000 come back as
// 2047.
INSTANTIATE_TEST_SUITE_P(
    Casos, LeituraIniTest,
    ::testing::Values(
        CasoLeitura{"simples", "[A]\r\nK=v\r\n", "A", "K", "v"},
        CasoLeitura{"caixaDiferente", "[comunica\xE7\xE3o paf-ecf]\r\nbase=x\r\n",
                    "COMUNICAÇÃO PAF-ECF", "Base", "x"},
        CasoLeitura{"aparaValor", "[A]\r\n  K  =  valor com espa\xE7o  \r\n", "A", "K",
                    "valor com espaço"},
        CasoLeitura{"aspasRetiradas", "[A]\nK=\" dentro \"\n", "A", "K", " dentro "},
        CasoLeitura{"aspasSimples", "[A]\nK='x'\n", "A", "K", "x"},
        CasoLeitura{"aspaSozinhaFica", "[A]\nK=\"x\n", "A", "K", "\"x"},
        CasoLeitura{"valorVazio", "[A]\nK=\n", "A", "K", ""},
        CasoLeitura{"semChave", "[A]\nOutra=1\n", "A", "K", "<padrao>"},
        CasoLeitura{"semSecao", "[B]\nK=1\n", "A", "K", "<padrao>"},
        CasoLeitura{"chaveDeOutraSecao", "[A]\n[B]\nK=1\n", "A", "K", "<padrao>"},
        CasoLeitura{"comentario", "[A]\n;K=1\nK=2\n", "A", "K", "2"},
        CasoLeitura{"primeiraOcorrencia", "[A]\nK=1\nK=2\n", "A", "K", "1"},
        CasoLeitura{"secaoRepetidaSoAPrimeira", "[A]\nX=1\n[B]\n[a]\nK=3\n", "A", "K", "<padrao>"},
        CasoLeitura{"igualNoValor", "[A]\nK=a=b\n", "A", "K", "a=b"},
        CasoLeitura{"semFimDeLinha", "[A]\nK=fim", "A", "K", "fim"},
        CasoLeitura{"acentosAnsi", "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=9\r\n",
                    "Replicorda", "Segundos Aguardar Após Leitura", "9"},
        CasoLeitura{"utf16", Utf16Le("[COMUNICAÇÃO SERVIDOR]\r\nHost=ção\r\n"),
                    "comunicação servidor", "host", "ção"},
        CasoLeitura{"corta2047", "[A]\nK=" + std::string(3000, 'x') + "\n", "A", "K",
                    std::string(2047, 'x')}),
    [](const auto& info) { return std::string(info.param.nome); });

// A missing file reads as an empty one, and reading must not create it.
TEST(ArquivoIniTest, ArquivoInexistenteDaOPadrao) {
    PastaTemporaria pasta;
    auto ini = AbreArquivoIni(pasta / "nao.ini");
    EXPECT_EQ(ini->LeTexto("A", "K", "3050"), "3050");
    EXPECT_EQ(ini->LeInteiro("A", "K", 5), 5);
    EXPECT_FALSE(ini->LeBooleano("A", "K", false));
    EXPECT_FALSE(std::filesystem::exists(pasta / "nao.ini"));
}

TEST(ArquivoIniTest, InteirosEBooleanos) {
    PastaTemporaria pasta;
    GravaBytes(pasta / "t.ini",
               "[R]\nAbc=abc\nHex=0x10\nDois=2\nSim=sim\nZero=0\nVazio=\nNeg=-4\n");
    auto ini = AbreArquivoIni(pasta / "t.ini");
    // "abc" is no integer, so the 5 is the caller's default, just as the empty value below gives
    // 7.
    EXPECT_EQ(ini->LeInteiro("R", "Abc", 5), 5);
    EXPECT_EQ(ini->LeInteiro("R", "Hex", 0), 16);
    EXPECT_EQ(ini->LeInteiro("R", "Neg", 0), -4);
    EXPECT_EQ(ini->LeInteiro("R", "Vazio", 7), 7);
    // Booleans go by number: 2 is true because it is not zero, "sim" is not taken for true, and a
    // stored 0 beats a default of true.
    EXPECT_TRUE(ini->LeBooleano("R", "Dois", false));
    EXPECT_FALSE(ini->LeBooleano("R", "Sim", false));
    EXPECT_FALSE(ini->LeBooleano("R", "Zero", true));
    // The missing key is read with both defaults, to show that the default itself comes back and
    // not a fixed false.
    EXPECT_FALSE(ini->LeBooleano("R", "Falta", false));
    EXPECT_TRUE(ini->LeBooleano("R", "Falta", true));
}

// Writing: the file before (nullopt: missing), the key written, the exact bytes after.
struct CasoEscrita {
    const char* nome;
    std::optional<std::string> antes;
    const char* secao;
    const char* chave;
    const char* valor;
    // Covers the whole file, so a write that disturbs another line, a blank line or a line end
    // fails the case.
    std::string depois;
};

class EscritaIniTest : public ::testing::TestWithParam<CasoEscrita> {};

TEST_P(EscritaIniTest, MudaSoAChave) {
    PastaTemporaria pasta;
    auto arquivo = pasta / "t.ini";
    // Without earlier content the file is not created here, and the write has to create it
    // together with its section.
    if (GetParam().antes)
        GravaBytes(arquivo, *GetParam().antes);
    // The file is opened just for this call, and what is checked afterwards is read from disk
    // again, not from the object that wrote it.
    AbreArquivoIni(arquivo)->EscreveTexto(GetParam().secao, GetParam().chave, GetParam().valor);
    // Under Wine the write still takes place; only the comparison of exact bytes is skipped.
    if (DiferenteNoWine(GetParam().nome)) {
        // What Wine and Windows share: the key reads back as written.
        EXPECT_EQ(AbreArquivoIni(arquivo)->LeTexto(GetParam().secao, GetParam().chave, "-"),
                  GetParam().valor);
        GTEST_SKIP() << "Wine's profile functions differ from Windows' here";
    }
    EXPECT_EQ(LeBytes(arquivo), GetParam().depois);
}

// An existing key keeps its spelling in the file even when asked for in another case, and only its
// value changes. A new key goes after the section's last filled line, before the blank line that
// parts it from the next section; a new section goes at the end after a blank line. New lines
// follow the file's own line end: "[A]\nX=1" gets LF, but "[A]" alone has none to follow and gets
// CR LF. In a file of mixed line ends the changed line keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Casos, EscritaIniTest,
    ::testing::Values(
        CasoEscrita{"criaArquivo", std::nullopt, "Replicorda", "Segundos Atrazo", "0",
                    "[Replicorda]\r\nSegundos Atrazo=0\r\n"},
        CasoEscrita{"acentoEmAnsi", std::nullopt, "Replicorda", "Segundos Aguardar Após Leitura",
                    "5", "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=5\r\n"},
        CasoEscrita{"trocaValor", "; topo\r\n[Replicorda]\r\nSegundos Atrazo=abc\r\nX=1\r\n",
                    "replicorda", "segundos atrazo", "0",
                    "; topo\r\n[Replicorda]\r\nSegundos Atrazo=0\r\nX=1\r\n"},
        CasoEscrita{"guardaFimLf", "[A]\nK=1\n\n[B]\nK=2\n", "B", "K", "3",
                    "[A]\nK=1\n\n[B]\nK=3\n"},
        CasoEscrita{"novaChaveNaSecao", "[A]\r\nX=1\r\n\r\n[B]\r\nY=2\r\n", "A", "K", "9",
                    "[A]\r\nX=1\r\nK=9\r\n\r\n[B]\r\nY=2\r\n"},
        CasoEscrita{"novaSecaoNoFim", "[A]\r\nX=1\r\n", "Replicorda", "Log Atividades", "0",
                    "[A]\r\nX=1\r\n\r\n[Replicorda]\r\nLog Atividades=0\r\n"},
        CasoEscrita{"semFimDeLinhaFinal", "[A]\nX=1", "A", "K", "2", "[A]\nX=1\nK=2\n"},
        CasoEscrita{"secaoRepetidaEscreveNaPrimeira", "[A]\nX=1\n[a]\nK=3\n", "A", "K", "4",
                    "[A]\nX=1\nK=4\n[a]\nK=3\n"},
        CasoEscrita{"secaoVaziaNoFim", "[A]", "A", "K", "2", "[A]\r\nK=2\r\n"},
        CasoEscrita{"linhasMistas", "[A]\r\nX=1\nY=2\r\n", "A", "Y", "3", "[A]\r\nX=1\nY=3\r\n"},
        CasoEscrita{"acentosDeOutrasLinhas", "[A]\r\nNome=Jo\xE3o\r\nK=1\r\n", "A", "K", "2",
                    "[A]\r\nNome=Jo\xE3o\r\nK=2\r\n"},
        CasoEscrita{"utf16Continua", Utf16Le("[A]\r\nNome=ção\r\n"), "A", "K", "1",
                    Utf16Le("[A]\r\nNome=ção\r\nK=1\r\n")}),
    [](const auto& info) { return std::string(info.param.nome); });

// Encodings of a station file: read as UTF-8 when the bytes are valid UTF-8 holding some
// byte above 127, as Windows-1252 otherwise; a value written back keeps the file's encoding
// and an accented key is found, never appended again. The same on both builds.
struct CasoCodificacao {
    // Names the case in the test listing, so it too is limited to letters and digits.
    const char* nome;
    std::string antes;
    std::string lido; // the accented key's value before the write ("-": missing)
    std::string depois;
};

class CodificacaoIniTest : public ::testing::TestWithParam<CasoCodificacao> {};

// Uses two keys because an encoding can go wrong in two places: one key has the accent in its
// name, the other in its value.
TEST_P(CodificacaoIniTest, LeEEscreveNaCodificacaoDoArquivo) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "CAIXA01.ini";
    GravaBytes(arquivo, GetParam().antes);
    const char* chave = "Segundos Aguardar Após Leitura";
    EXPECT_EQ(AbreArquivoIni(arquivo)->LeTexto("Replicorda", chave, "-"), GetParam().lido);
    EXPECT_EQ(AbreArquivoIni(arquivo)->LeTexto("replicorda", "Nome", "-"), "São João");
    // The second write works on the file left by the first, so an encoding changed by either one
    // shows up in the final bytes.
    AbreArquivoIni(arquivo)->EscreveTexto("Replicorda", chave, "7");
    AbreArquivoIni(arquivo)->EscreveTexto("Replicorda", "Nome", "São Paulo");
    EXPECT_EQ(LeBytes(arquivo), GetParam().depois);
    EXPECT_EQ(AbreArquivoIni(arquivo)->LeTexto("Replicorda", chave, "-"), "7");
}

// The letter "ó" is the single byte F3 in Windows-1252 but C3 B3 in UTF-8, and "ã" is E3 or C3 A3.
// The expected bytes therefore show which encoding was chosen for the whole file, with or without
// a byte-order mark. Where the key was absent before, "-" is read first and the write adds the key
// at the end of the section.
INSTANTIATE_TEST_SUITE_P(
    Casos, CodificacaoIniTest,
    ::testing::Values(
        CasoCodificacao{"windows1252",
                        "[Replicorda]\r\nNome=S\xE3o Jo\xE3o\r\nSegundos Aguardar Ap\xF3s "
                        "Leitura=9\r\n",
                        "9",
                        "[Replicorda]\r\nNome=S\xE3o Paulo\r\nSegundos Aguardar Ap\xF3s "
                        "Leitura=7\r\n"},
        CasoCodificacao{"utf8SemMarca",
                        "[Replicorda]\nNome=São João\nSegundos Aguardar Após Leitura=9\n", "9",
                        "[Replicorda]\nNome=São Paulo\nSegundos Aguardar Após Leitura=7\n"},
        CasoCodificacao{"utf8ComMarca",
                        "\xEF\xBB\xBF[Replicorda]\r\nNome=São João\r\nSegundos Aguardar "
                        "Após Leitura=9\r\n",
                        "9",
                        "\xEF\xBB\xBF[Replicorda]\r\nNome=São Paulo\r\nSegundos Aguardar "
                        "Após Leitura=7\r\n"},
        // Only the accented value in UTF-8: the file is UTF-8, the new key too.
        CasoCodificacao{"utf8SoNoValor", "[Replicorda]\nNome=São João\n", "-",
                        "[Replicorda]\nNome=São Paulo\nSegundos Aguardar Após Leitura=7\n"},
        // UTF-8 letters beside a Windows-1252 "ã" are no valid UTF-8: the file is
        // Windows-1252, and the UTF-8 bytes of the other line stay as they were.
        CasoCodificacao{"utf8Invalido",
                        "[Replicorda]\r\nNome=S\xE3o Jo\xE3o\r\nY=ção\r\nSegundos Aguardar "
                        "Ap\xF3s Leitura=9\r\n",
                        "9",
                        "[Replicorda]\r\nNome=S\xE3o Paulo\r\nY=ção\r\nSegundos Aguardar "
                        "Ap\xF3s Leitura=7\r\n"}),
    [](const auto& info) { return std::string(info.param.nome); });

// Pure ASCII reads the same either way and stays Windows-1252, as a new file is.
TEST(ArquivoIniTest, AsciiContinuaWindows1252) {
    PastaTemporaria pasta;
    const auto arquivo = pasta / "CAIXA01.ini";
    GravaBytes(arquivo, "[Replicorda]\r\nSegundos Atrazo=0\r\n");
    // The first character above 127 arrives with this write, in the key's name, and must be stored
    // as the one byte F3.
    AbreArquivoIni(arquivo)->EscreveTexto("Replicorda", "Segundos Aguardar Após Leitura", "5");
    EXPECT_EQ(LeBytes(arquivo),
              "[Replicorda]\r\nSegundos Atrazo=0\r\nSegundos Aguardar Ap\xF3s Leitura=5\r\n");
}

// All four writes go through one object, and the first creates the file and its section. Integers
// are written in decimal and booleans as 1 or 0, which is what the boolean reader expects.
TEST(ArquivoIniTest, EscreveInteirosEBooleanos) {
    PastaTemporaria pasta;
    auto ini = AbreArquivoIni(pasta / "t.ini");
    ini->EscreveInteiro("R", "A", -12);
    ini->EscreveInteiro("R", "B", 16);
    ini->EscreveBooleano("R", "C", true);
    ini->EscreveBooleano("R", "D", false);
    EXPECT_EQ(LeBytes(pasta / "t.ini"), "[R]\r\nA=-12\r\nB=16\r\nC=1\r\nD=0\r\n");
}

TEST(ArquivoIniTest, EscritaQueFalhaDizOArquivo) {
    PastaTemporaria pasta;
    GravaBytes(pasta / "arquivo", "x");
    // A folder that is a file cannot hold the INI file, whoever runs the test.
    auto caminho = pasta / "arquivo" / "CAIXA01.ini";
    // Opening a path that cannot exist is no error; the failure comes only with the write.
    auto ini = AbreArquivoIni(caminho);
    try {
        ini->EscreveInteiro("Replicorda", "Segundos Atrazo", 0);
        FAIL() << "the write did not fail";
    } catch (const ErroEscritaIni& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + caminho.string());
    }
    // The object stays usable after the failure and has not kept the 0 it could not store, so the
    // default of 7 comes back.
    EXPECT_EQ(ini->LeInteiro("Replicorda", "Segundos Atrazo", 7), 7);
}

// Here the target path itself is taken by a folder: the write must report an error and leave that
// folder in place.
TEST(ArquivoIniTest, EscritaNumaPastaQueEhArquivoNaoMexeNoResto) {
    PastaTemporaria pasta;
    std::filesystem::create_directory(pasta / "t.ini");
    EXPECT_THROW(AbreArquivoIni(pasta / "t.ini")->EscreveTexto("A", "K", "1"), ErroEscritaIni);
    EXPECT_TRUE(std::filesystem::is_directory(pasta / "t.ini"));
}

// The README's SYSEMP.DAT example, saved as a station would save it (Windows-1252, CR LF),
// gives exactly the values it shows: nothing after a value is taken for a comment.
TEST(ArquivoIniTest, ExemploDoReadmeComoSysempDat) {
    const std::string readme = LeBytes(REPLICORDA_README);
    // Each search starts from the previous match, so the block found is the first INI block after
    // the heading. The assertions stop the test when a marker is gone, before its position is
    // used.
    const auto secao = readme.find("## SYSEMP.DAT");
    ASSERT_NE(secao, std::string::npos);
    const auto inicio = readme.find("```ini\n", secao);
    ASSERT_NE(inicio, std::string::npos);
    // The opening marker, three backquotes, "ini" and a line feed, is 7 characters long. Skipping
    // it keeps this search from finding the opening backquotes again.
    const auto fim = readme.find("```", inicio + 7);
    ASSERT_NE(fim, std::string::npos);
    std::string bloco;
    // Each line feed becomes CR LF. The README is expected to have plain LF ends, which the
    // opening marker searched for above needs too.
    for (char c : readme.substr(inicio + 7, fim - inicio - 7))
        bloco += c == '\n' ? std::string("\r\n") : std::string(1, c);
    PastaTemporaria pasta;
    GravaBytes(pasta / "SYSEMP.DAT", ParaAnsi(bloco));
    auto ini = AbreArquivoIni(pasta / "SYSEMP.DAT");
    struct {
        const char* secao;
        const char* host;
        const char* base;
    } bancos[] = {{"COMUNICAÇÃO PAF-ECF", "127.0.0.1", "C:\\Dados\\PDV.FDB"},
                  {"COMUNICAÇÃO SERVIDOR", "192.168.0.10", "C:\\Dados\\LOJA.FDB"}};
    // The default "-" differs from each expected value, so a key that is not found cannot pass.
    // The backslashes of the paths must come back as they stand, with no escape handling.
    for (const auto& b : bancos) {
        EXPECT_EQ(ini->LeTexto(b.secao, "Host", "-"), b.host) << b.secao;
        EXPECT_EQ(ini->LeTexto(b.secao, "Porta", "-"), "3050") << b.secao;
        EXPECT_EQ(ini->LeTexto(b.secao, "Base", "-"), b.base) << b.secao;
    }
}

} // namespace
} // namespace replicorda::platform
