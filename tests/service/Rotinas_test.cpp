/*
 * Checks the service's small text and version helpers, mostly by running tables of inputs and
 * expected results through a loop. The version helpers belong together: four numbers become padded
 * text, and that text is cut to a prefix, squeezed into one integer or parsed back into its four
 * fields. The file version tests read real files on disk, so those must exist when the tests run.
 * Each test builds its own data and depends on no other.
 */
#include "Falsos.h"
#include "service/Rotinas.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>

namespace replicorda {
namespace {

TEST(PegaNomeComputadorTest, SoDeAaZEmMaiusculas) {
    test::MaquinaFalsa maquina;
    // Only a to z change: in the last case ç, ã and é stay as they are while the plain letters
    // around them are raised.
    const std::pair<const char*, const char*> casos[] = {
        {"caixa01", "CAIXA01"}, {"CAIXA01", "CAIXA01"}, {"caixa-ção_é.9", "CAIXA-çãO_é.9"}};
    for (auto [nome, esperado] : casos) {
        maquina.nome = nome;
        EXPECT_EQ(PegaNomeComputador(maquina), esperado);
    }
    maquina.nome.reset();
    EXPECT_EQ(PegaNomeComputador(maquina), "Não foi possível obter o nome deste computador...");
}

// The width counts characters, so the two-byte "ç" still gets one zero at width 2. The filling is
// added whole, so "7" at width 4 with "ab" becomes "abab7", five characters; longer text is never
// cut.
TEST(CompletaEsquerdaTest, Casos) {
    struct {
        const char* texto;
        int largura;
        const char* preenchimento;
        const char* esperado;
    } casos[] = {{"7", 3, "0", "007"}, {"1234", 3, "0", "1234"}, {"7", 4, "ab", "abab7"},
                 {"7", 0, "0", "7"},   {"7", -2, "0", "7"},      {"", 2, "0", "00"},
                 {"ç", 2, "0", "0ç"},  {"12", 2, "0", "12"}};
    for (const auto& c : casos)
        EXPECT_EQ(CompletaEsquerda(c.texto, c.largura, c.preenchimento), c.esperado)
            << c.texto << " " << c.largura;
}

// Release is padded to two digits and build to four, but these are minimum widths: 123 and 65535
// stay whole. The prefix ends before the second dot.
TEST(TextoVersaoTest, Casos) {
    struct {
        platform::NumerosVersao numeros;
        const char* texto;
        const char* prefixo;
    } casos[] = {{{2, 9, 0, 1}, "2.9.00.0001", "2.9"},
                 {{3, 1, 12, 345}, "3.1.12.0345", "3.1"},
                 {{1, 0, 7, 42}, "1.0.07.0042", "1.0"},
                 {{1, 0, 123, 65535}, "1.0.123.65535", "1.0"},
                 {{0, 0, 0, 0}, "0.0.00.0000", "0.0"},
                 {{10, 12, 5, 5}, "10.12.05.0005", "10.12"},
                 {{65535, 65535, 65535, 65535}, "65535.65535.65535.65535", "65535.65535"}};
    for (const auto& c : casos) {
        EXPECT_EQ(TextoVersao(c.numeros), c.texto);
        EXPECT_EQ(PrefixoVersao(c.texto), c.prefixo);
    }
}

TEST(VersaoArquivoTest, LidaDoArquivoNoDisco) {
    // The expected text is parsed and formatted again, so its numbers need not be zero-padded to
    // match.
    EXPECT_EQ(VersaoArquivo(REPLICORDA_EXECUTAVEL), TextoVersao([] {
                  platform::NumerosVersao v;
                  std::sscanf(REPLICORDA_VERSAO_ESPERADA, "%hu.%hu.%hu.%hu", &v.major, &v.minor,
                              &v.release, &v.build);
                  return v;
              }()));
    // Another file with other numbers: the version is the file's, not the process's.
    EXPECT_EQ(VersaoArquivo(VERSAO_AMOSTRA), "1.0.123.65535");
    auto v = PegaVersaoArquivo(VERSAO_AMOSTRA);
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.release, 123);
    EXPECT_EQ(v.build, 65535);
}

TEST(VersaoArquivoTest, ArquivoSemVersaoFalhaComTextoClaro) {
    test::PastaTemporaria pasta;
    test::GravaBytes(pasta / "texto.exe", "não é um executável");
    EXPECT_THROW(VersaoArquivo(pasta / "texto.exe"), platform::ErroVersao);
    EXPECT_THROW(VersaoArquivo(pasta / "falta.exe"), platform::ErroVersao);
    // An executable built without a version: this very test program.
    try {
        VersaoArquivo("/proc/self/exe");
        FAIL() << "no failure";
    } catch (const platform::ErroVersao& e) {
        EXPECT_NE(std::string(e.what()).find("no version information"), std::string::npos);
    }
}

TEST(NumeroVersaoTest, Casos) {
    EXPECT_EQ(SoNumeros("a1.2-b3"), "123");
    EXPECT_EQ(SoNumeros("abc"), "");
    EXPECT_EQ(SoNumeros("٣4"), "4"); // digits of other writing systems are dropped
    // The digits are read as one number, so 2.9.00.0001 gives 29000001. A value above 2147483647
    // gives 0, as 25.12.99.9999 does with 2512999999, and so does text without digits. Leading
    // zeros alone do not overflow.
    struct {
        const char* versao;
        std::int32_t numero;
    } casos[] = {{"2.9.00.0001", 29000001},
                 {"2.10.00.0001", 210000001},
                 {"3.0.00.0000", 30000000},
                 {"25.12.99.9999", 0},
                 {"2147483647", 2147483647},
                 {"2147483648", 0},
                 {"", 0},
                 {"versão", 0},
                 {"0.0.00.0000", 0},
                 {"00000000000000001", 1}};
    for (const auto& c : casos)
        EXPECT_EQ(NumeroVersao(c.versao), c.numero) << c.versao;
}

TEST(NumeroVersaoTest, CamposDaVersao) {
    struct {
        const char* versao;
        // Empty means refused, which keeps a bad text apart from the valid version 0.0.00.0000.
        std::optional<std::array<int, 4>> campos;
    } casos[] = {
        {"2.9.00.0001", std::array{2, 9, 0, 1}},
        {"1.0.123.65535", std::array{1, 0, 123, 65535}},
        {"0.0.00.0000", std::array{0, 0, 0, 0}},
        {"1.0.0.65536", std::nullopt},
        {"1.0.0", std::nullopt},
        {"1.0.0.0.0", std::nullopt},
        {"1.0.0.0 ", std::nullopt},
        {" 1.0.0.0", std::nullopt},
        {"1.0..0", std::nullopt},
        {"1.0.0.0\x7F"
         "ELF",
         std::nullopt},
        {"1.-0.0.0", std::nullopt},
        {"١.0.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) {
        auto campos = CamposVersao(c.versao);
        // Must stop the test on a mismatch, since the comparison below dereferences the expected
        // value.
        ASSERT_EQ(campos.has_value(), c.campos.has_value()) << c.versao;
        if (campos) {
            EXPECT_EQ(
                (std::array<int, 4>{campos->major, campos->minor, campos->release, campos->build}),
                *c.campos)
                << c.versao;
        }
    }
}

} // namespace
} // namespace replicorda
