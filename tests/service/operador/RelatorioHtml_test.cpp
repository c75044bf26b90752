// The head office's page (--queue-report --html) against the private server: the same
// figures as --queue-report --json, the database's texts escaped, and the page as a real
// browser (headless Chromium) renders it: a chart on the screenshot, the figures in the
// DOM and no element injected by the queue.

#include "Processo.h"
#include "ServicoTeste.h"
#include "service/operador/ComandosOperador.h"
#include "service/operador/ConsultaFila.h"
#include "service/operador/RelatorioHtml.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

// Fills the queue with awkward entries, writes the page and compares its rows with the JSON report
// of the same queue and with literal values. LinhasDaPagina and LinhasDoJson bring both forms to
// the same Linha, so that they can be compared directly. With Chromium installed, the page's DOM
// goes through the same reader, and a screenshot goes to the Python script, which counts the
// pixels of the bars. Those browser steps come last, so their skip loses none of the checks on the
// file.
const char* const Chromium = "/usr/bin/chromium";

// A register's row of the page: branch, register, pending, oldest ("YYYY-MM-DDTHH:MM:SS"
// or "-") and kinds ("TABLE: n, ..." as the page escapes them).
struct Linha {
    std::string filial, caixa, pendentes, maisAntiga, tipos;
    // Lets whole vectors of rows be compared with EXPECT_EQ; the operator below gives GoogleTest
    // readable text when they differ.
    bool operator==(const Linha&) const = default;
};

std::ostream& operator<<(std::ostream& s, const Linha& l) {
    return s << l.filial << "/" << l.caixa << " " << l.pendentes << " " << l.maisAntiga << " ["
             << l.tipos << "]";
}

// Reads the rows by their exact markup, from the file or from the browser's DOM. A row written
// differently, or with a raw "<" in a cell, isn't matched and goes missing from the result. The
// age cell is matched but not kept, since the JSON rows built below have none.
std::vector<Linha> LinhasDaPagina(const std::string& html) {
    static const std::regex linha(
        R"re(<tr class="register"><td class="n branch">([^<]*)</td><td class="n register">([^<]*)</td><td class="n pending">([^<]*)</td><td class="oldest">([^<]*)</td><td class="age">[^<]*</td><td class="kinds">([^<]*)</td></tr>)re");
    std::vector<Linha> linhas;
    for (std::sregex_iterator i(html.begin(), html.end(), linha), fim; i != fim; ++i) {
        std::string data = (*i)[4];
        // Puts the JSON's "T" between date and time, at index 10, just after "2026-01-02". The "-"
        // of a row without a date is too short and stays.
        if (data.size() > 10)
            data[10] = 'T';
        // A browser's serialisation writes quotes in text as they are.
        std::string tipos = std::regex_replace(std::string((*i)[5]), std::regex("&quot;"), "\"");
        tipos = std::regex_replace(tipos, std::regex("&#39;"), "'");
        linhas.push_back({(*i)[1], (*i)[2], (*i)[3], data, tipos});
    }
    return linhas;
}

// Writes the JSON's figures the way the page shows them, with the table names escaped but their
// quotes plain, as LinhasDaPagina leaves them. A null date becomes "-" and an empty table name
// "(none)".
std::vector<Linha> LinhasDoJson(const std::string& texto) {
    std::vector<Linha> linhas;
    const auto j = nlohmann::json::parse(texto);
    for (const auto& r : j["registers"]) {
        std::string tipos;
        // The library keeps an object's keys sorted, so the page has to list its kinds in that
        // order too: "<script>..." comes before "BARRAS".
        for (const auto& [tabela, n] : r["kinds"].items()) {
            if (!tipos.empty())
                tipos += ", ";
            tipos +=
                (tabela.empty() ? std::string("(none)")
                                : std::regex_replace(std::regex_replace(EscapaHtml(tabela),
                                                                        std::regex("&quot;"), "\""),
                                                     std::regex("&#39;"), "'")) +
                ": " + std::to_string(n.get<int>());
        }
        linhas.push_back({std::to_string(r["branch"].get<int>()),
                          std::to_string(r["register"].get<int>()),
                          std::to_string(r["pending"].get<int>()),
                          r["oldest"].is_null() ? "-" : r["oldest"].get<std::string>(), tipos});
    }
    return linhas;
}

// Pixels of the chart's bar colour in a PNG screenshot, counted by Python's own zlib.
const char* const ContaPixels = R"py(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
p, idat = 8, b''
while p < len(d):
    n, t = struct.unpack('>I4s', d[p:p + 8])
    c = d[p + 8:p + 8 + n]
    if t == b'IHDR':
        w, h, bits, tipo = struct.unpack('>IIBB', c[:10])
    if t == b'IDAT':
        idat += c
    p += 12 + n
assert bits == 8 and tipo in (2, 6), (bits, tipo)
bpp = 3 if tipo == 2 else 4
raw, stride, prev, conta, cores = zlib.decompress(idat), w * bpp, bytearray(w * bpp), 0, set()
for y in range(h):
    f, linha = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = linha[i - bpp] if i >= bpp else 0
        b, cc = prev[i], (prev[i - bpp] if i >= bpp else 0)
        if f == 1: linha[i] = (linha[i] + a) & 255
        elif f == 2: linha[i] = (linha[i] + b) & 255
        elif f == 3: linha[i] = (linha[i] + (a + b) // 2) & 255
        elif f == 4:
            pa, pb, pc = abs(b - cc), abs(a - cc), abs(a + b - 2 * cc)
            linha[i] = (linha[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else cc)) & 255
    for x in range(0, stride, bpp):
        r, g, bl = linha[x], linha[x + 1], linha[x + 2]
        cores.add((r, g, bl))
        if abs(r - 0xc0) < 12 and abs(g - 0x39) < 12 and abs(bl - 0x2b) < 12:
            conta += 1
    prev = linha
print(conta, len(cores))
)py";

class RelatorioHtmlTest : public test::ServicoTeste {};

TEST_F(RelatorioHtmlTest, PaginaComOsNumerosDoJsonNoNavegador) {
    // Makes room for the long clause queued below: "WHERE " and 30 * 1024 letters are 30726
    // characters.
    ExecutaNoServidor("ALTER TABLE EXPORTAPAF ALTER COLUMN EXP_CONTEUDO TYPE VARCHAR(32000)");
    // Would change the page's title if a browser ran it, which the check on the title further down
    // looks for.
    const std::string injecao = "<script>document.title='x'</script>";
    // Five entries for three registers, with branch and register numbers near the limits of a
    // 32-bit integer. The oldest entry of register 3 is neither its first nor its last, so the
    // date must come from comparing and not from the order of the queue.
    Enfileira({{"BARRAS", "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "10:00:00"},
               {injecao, "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "09:30:00"},
               {"BARRAS", "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "11:00:00"},
               {"COR\"&'<b>", "A", "WHERE " + std::string(30 * 1024, 'w'), 1, -2147483647,
                "2026-01-01", "23:00:00"},
               {"BARRAS", "E", "WHERE 1 = 1", 2147483647, 0, "2026-01-03", "07:00:00"}});
    // Fixes the ages: from 23:00 on January 1 to 12:00 on January 4 is 2 days and 13 hours.
    relogio->agora = {2026, 1, 4, 12, 0, 0, 0};
    const auto arquivo = pasta / "fila.html";
    std::ostringstream saida, erro;
    ASSERT_EQ(ComandoRelatorioFilaHtml(*maquina, *relogio, configuracao, arquivo, saida, erro), 0)
        << erro.str();
    EXPECT_EQ(saida.str(), "wrote " + arquivo.string() + ": 5 entries pending for 3 registers\n");
    const std::string html = test::LeBytes(arquivo);
    std::ostringstream json;
    ASSERT_EQ(ComandoRelatorioFila(*maquina, configuracao, true, json, erro), 0);

    const auto linhas = LinhasDaPagina(html);
    EXPECT_EQ(linhas, LinhasDoJson(json.str()));
    // The literal rows catch a mistake that both reports would share and the comparison above
    // would let through.
    EXPECT_EQ(linhas,
              (std::vector<Linha>{
                  {"1", "-2147483647", "1", "2026-01-01T23:00:00", "COR\"&amp;'&lt;b&gt;: 1"},
                  {"1", "3", "3", "2026-01-02T09:30:00",
                   "&lt;script&gt;document.title='x'&lt;/script&gt;: 1, BARRAS: 2"},
                  {"2147483647", "0", "1", "2026-01-03T07:00:00", "BARRAS: 1"}}));
    EXPECT_NE(html.find("<td class=\"age\">2 d 13 h</td>"), std::string::npos) << html;
    // Looks at the raw file, because LinhasDaPagina has already turned the escaped quotes back.
    EXPECT_NE(html.find("COR&quot;&amp;&#39;&lt;b&gt;"), std::string::npos) << html;
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos) << "nothing from elsewhere";
    EXPECT_EQ(html.find("wwwwwwww"), std::string::npos) << "no clause in the page";
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n') < 100, true);
    EXPECT_EQ(fs::status(arquivo).permissions() & fs::perms::others_read, fs::perms::others_read);

    if (!fs::exists(Chromium))
        GTEST_SKIP() << Chromium << " is not installed (Debian's chromium package)";
    // The browser's profile and its HOME lie in the test's folder, away from those of the user
    // running the tests.
    const auto perfil = pasta / "perfil";
    const std::vector<std::string> ambiente = {"HOME=" + perfil.string()};
    // Arguments common to both runs. The fixed sRGB profile keeps the bars at the colour
    // ContaPixels looks for.
    const std::vector<std::string> navegador = {Chromium,
                                                "--headless",
                                                "--no-sandbox",
                                                "--disable-gpu",
                                                "--force-color-profile=srgb",
                                                "--hide-scrollbars",
                                                "--user-data-dir=" + perfil.string()};
    const auto url = "file://" + arquivo.string();
    auto comando = navegador;
    comando.insert(comando.end(), {"--dump-dom", url});
    const auto dom = test::ExecutaProcesso(comando, ambiente, "", pasta.Caminho());
    ASSERT_EQ(dom.codigoSaida, 0) << dom.saida;
    // The same rows after a browser has parsed the page, so the escaped names came through as text
    // and not as elements.
    EXPECT_EQ(LinhasDaPagina(dom.saida), linhas) << dom.saida;
    EXPECT_NE(dom.saida.find("<title>Replicorda: export queue</title>"), std::string::npos)
        << "the queue's script did not run";
    EXPECT_EQ(dom.saida.find("<script"), std::string::npos) << dom.saida;
    EXPECT_NE(dom.saida.find("<span id=\"total\">5</span>"), std::string::npos) << dom.saida;

    const auto imagem = pasta / "tela.png";
    // Starts again from the common arguments, without --dump-dom.
    comando = navegador;
    comando.insert(comando.end(),
                   {"--screenshot=" + imagem.string(), "--window-size=900,700", url});
    const auto tela = test::ExecutaProcesso(comando, ambiente, "", pasta.Caminho());
    ASSERT_EQ(tela.codigoSaida, 0) << tela.saida;
    ASSERT_TRUE(fs::exists(imagem)) << tela.saida;
    // Prints two numbers: the pixels whose red, green and blue are each less than 12 away from c0,
    // 39 and 2b, and how many different colours the picture has.
    const auto contagem = test::ExecutaProcesso({"python3", "-c", ContaPixels, imagem.string()}, {},
                                                "", pasta.Caminho());
    ASSERT_EQ(contagem.codigoSaida, 0) << contagem.saida;
    int barras = 0, cores = 0;
    // Both stay 0 if no number can be read, which fails the checks below. 16 * 420 is 6720, the
    // longest bar alone, so the count has to include more than that bar.
    std::istringstream(contagem.saida) >> barras >> cores;
    // Three bars 16 pixels high, the shortest 2 pixels wide, the longest 420.
    EXPECT_GT(barras, 16 * 420) << contagem.saida;
    EXPECT_GT(cores, 2) << "text and table besides the bars";
}

} // namespace
} // namespace replicorda
