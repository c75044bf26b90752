// The manual page replicorda(8): roff escapes, and the page the built executable writes
// holds every command and setting of its --help and renders without a warning.

#include "Falsos.h"
#include "Processo.h"
#include "service/operador/PaginaManual.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

// Checks the manual page from its smallest piece up to the finished page. EscapaRoff is tried on
// short texts, PaginaManual on a small made-up description, and then the built executable's
// --manual-page is held against the names read out of its own --help. The last step passes that
// page to groff, if installed, and expects silence.
TEST(PaginaManualTest, EscapasDoRoff) {
    // A line that begins with a dot or an apostrophe is a request to roff, so it gets the
    // zero-width \& in front. This applies to each line of a text, while the dot ending "z." stays
    // as it is. A backslash becomes \e, and a hyphen \- so that it prints as a plain minus.
    for (const auto& [texto, esperado] :
         std::vector<std::pair<std::string, std::string>>{{"simples", "simples"},
                                                          {"--status", "\\-\\-status"},
                                                          {"a\\b", "a\\eb"},
                                                          {".TH no início", "\\&.TH no início"},
                                                          {"'x\n.y\nz.", "\\&'x\n\\&.y\nz."}})
        EXPECT_EQ(EscapaRoff(texto), esperado) << texto;
}

TEST(PaginaManualTest, SecoesDaPagina) {
    DescricaoManual d;
    d.versao = "1.2.3.4";
    d.nome = "replication";
    d.resumo = "Does things";
    // The last field decides on the synopsis: only --status has it true, and only --status stands
    // there below. A command with an empty name is listed as "(no argument)".
    d.comandos = {{"", "", "run as the service", false},
                  {"--status", "[--json]", "print the status", true},
                  {"/silent", "", "print nothing", false}};
    d.ajustes = {{"REPLICORDA_X", "", "a setting", true}};
    // Notes keep their indentation between .nf and .fi, but a leading dot still needs its escape
    // there.
    d.notas = "  indented\n.dot\n";
    const auto pagina = PaginaManual(d);
    // rfind with position 0 can match only at the start, so this tests what the page begins with.
    EXPECT_EQ(pagina.rfind(".TH REPLICORDA 8 \"\" \"replicorda 1.2.3.4\"", 0), 0u) << pagina;
    for (const char* parte :
         {".SH NAME\nreplicorda \\- replication\n",
          ".SH SYNOPSIS\n\\fBreplicorda\\fR \\fB\\-\\-status\\fR [\\-\\-json]\n.SH DESCRIPTION\n",
          ".TP\n(no argument)\nrun as the service\n", ".TP\n\\fB/silent\\fR\nprint nothing\n",
          ".SH NOTES\n.nf\n  indented\n\\&.dot\n.fi\n", ".TP\n\\fBREPLICORDA_X\\fR\na setting\n"})
        EXPECT_NE(pagina.find(parte), std::string::npos) << parte << "\n---\n" << pagina;
}

// The built executable's page against its own --help: every command of the usage line and
// every setting listed.
TEST(PaginaManualTest, PaginaDoExecutavelCobreAAjuda) {
    test::PastaTemporaria pasta;
    auto roda = [&](const std::string& comutador) {
        return test::ExecutaProcesso({REPLICORDA_EXECUTAVEL, comutador}, {}, "", pasta.Caminho());
    };
    const auto ajuda = roda("--help");
    ASSERT_EQ(ajuda.codigoSaida, 0) << ajuda.saida;
    const auto manual = roda("--manual-page");
    ASSERT_EQ(manual.codigoSaida, 0) << manual.saida;
    // Undoes the escaped hyphens so that names can be looked up as --help spells them.
    const std::string pagina = std::regex_replace(manual.saida, std::regex(R"(\\-)"), "-");

    std::vector<std::string> nomes;
    const auto inicio = ajuda.saida.find("Usage: replicorda [");
    // The usage has brackets inside it, such as "[/silent]"; the blank line after it marks the one
    // that closes the list.
    const auto fim = ajuda.saida.find("]\n\n", inicio);
    ASSERT_NE(fim, std::string::npos) << ajuda.saida;
    // 19 is the length of "Usage: replicorda [".
    const std::string uso = ajuda.saida.substr(inicio + 19, fim - inicio - 19);
    // "/install [/silent] | /uninstall [/silent] | --console | ...", wrapped: each
    // alternative's first word.
    std::istringstream alternativas(std::regex_replace(uso, std::regex(R"(\s+)"), " "));
    for (std::string alternativa; std::getline(alternativas, alternativa, '|');) {
        std::istringstream palavras(alternativa);
        std::string primeira;
        palavras >> primeira;
        nomes.push_back(primeira);
    }
    std::smatch m;
    // Each search goes on from the end of the last match; a setting counts where it starts a line
    // after two spaces.
    for (auto i = ajuda.saida.cbegin();
         std::regex_search(i, ajuda.saida.cend(), m, std::regex(R"(\n  (REPLICORDA_[A-Z_]+))"));
         i = m[0].second)
        nomes.push_back(m[1]);
    // Guards the loop below, which would pass without checking anything if the help were laid out
    // differently and no names were found.
    EXPECT_GE(nomes.size(), 25u) << ajuda.saida;
    for (const auto& nome : nomes)
        EXPECT_NE(pagina.find("\\fB" + nome), std::string::npos) << nome;
    EXPECT_NE(pagina.find("--prometheus as Prometheus metrics"), std::string::npos)
        << "the help of --status, as --help has it";
    EXPECT_EQ(ajuda.saida.find("--manual-page"), std::string::npos) << "a switch of the build";

    // Rendered as man(1) renders it, with every warning on: not one.
    if (!fs::exists("/usr/bin/groff"))
        GTEST_SKIP() << "groff is not installed (Debian's groff-base)";
    // Writes the output as it came, since pagina has lost its escapes.
    test::GravaBytes(pasta / "replicorda.8", manual.saida);
    // -ww turns on all warnings and -z drops the rendered page, so what is left to print is a
    // complaint.
    const auto groff = test::ExecutaProcesso(
        {"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", (pasta / "replicorda.8").string()},
        {"LC_ALL=C.UTF-8"}, "", pasta.Caminho());
    EXPECT_EQ(groff.codigoSaida, 0);
    EXPECT_EQ(groff.saida, "");
}

} // namespace
} // namespace replicorda
