/*
 * Builds the queue report as one HTML string: a summary, an SVG bar chart and a table, with the
 * rows in the order received. Style and chart are inline, so the page needs no other file. Table
 * names are the free text in it and go through EscapaHtml; the other values are numbers and
 * formatted dates. An empty queue ends the page after the summary.
 */
#include "service/operador/RelatorioHtml.h"

#include "service/estado/AvaliacaoEstado.h"
#include "service/estado/EstadoCiclo.h"

#include <algorithm>

namespace replicorda {
namespace {

std::string Legivel(const platform::DataHora& data) {
    auto texto = TextoDataHora(data);
    texto[10] = ' ';
    return texto;
}

// "3 d 04 h", "2 h 05 min", "12 min", "40 s".
std::string Idade(std::int64_t segundos) {
    // An entry dated after the report's own time has a negative age, shown as "0 s".
    if (segundos < 60)
        return std::to_string(std::max<std::int64_t>(segundos, 0)) + " s";
    // Whole units are cut, not rounded, and at most two are shown: 90000 s is 1500 min, or 25 h,
    // and gives "1 d 01 h".
    const std::int64_t minutos = segundos / 60, horas = minutos / 60;
    auto dois = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (horas >= 24)
        return std::to_string(horas / 24) + " d " + dois(horas % 24) + " h";
    if (horas > 0)
        return std::to_string(horas) + " h " + dois(minutos % 60) + " min";
    return std::to_string(minutos) + " min";
}

const char* const Estilo = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.4em}
table{border-collapse:collapse;margin-top:1em}
th,td{border:1px solid #bbb;padding:.3em .6em;text-align:left;vertical-align:top}
td.n{text-align:right}
td.oldest,td.age{white-space:nowrap}
td.kinds{max-width:30em;overflow-wrap:anywhere}
svg text{font-size:12px;fill:#222}
)";

} // namespace

std::string EscapaHtml(std::string_view texto) {
    std::string saida;
    // TextoSeguro runs on the raw text, before any entity is added. Each character is then read
    // once, so the ampersand of an entity just written is not escaped again. Both kinds of quote
    // are covered, which lets the result stand inside an attribute too.
    for (char c : TextoSeguro(texto)) {
        switch (c) {
        case '&':
            saida += "&amp;";
            break;
        case '<':
            saida += "&lt;";
            break;
        case '>':
            saida += "&gt;";
            break;
        case '"':
            saida += "&quot;";
            break;
        case '\'':
            saida += "&#39;";
            break;
        default:
            saida += c;
        }
    }
    return saida;
}

std::string HtmlRelatorioFila(const std::vector<FilaDoCaixa>& fila,
                              const platform::DataHora& agora) {
    // maior starts at 1 because the bar widths are divided by it.
    int total = 0, maior = 1;
    for (const auto& f : fila) {
        total += f.pendentes;
        maior = std::max(maior, f.pendentes);
    }
    std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<title>Replicorda: export queue</title>\n<style>";
    s += Estilo;
    s += "</style>\n</head>\n<body>\n<h1>Export queue</h1>\n";
    s += "<p id=\"summary\">As of <time>" + Legivel(agora) + "</time>: <span id=\"total\">" +
         std::to_string(total) + "</span> entries pending for <span id=\"registers\">" +
         std::to_string(fila.size()) + "</span> registers.</p>\n";
    if (fila.empty()) {
        s += "<p>The export queue is empty.</p>\n</body>\n</html>\n";
        return s;
    }

    // The chart: one bar per register, as long as its backlog, in the table's order.
    constexpr int Rotulo = 270, Largura = 420, Altura = 22;
    // Each register takes 22 units of height; the 8 extra are 4 above the first bar, where y
    // starts, and 4 below the last row. Three registers give 74.
    const int alturaGrafico = static_cast<int>(fila.size()) * Altura + 8;
    // The 60 units beyond the longest bar leave room for the count written to its right.
    s += "<svg id=\"chart\" width=\"" + std::to_string(Rotulo + Largura + 60) + "\" height=\"" +
         std::to_string(alturaGrafico) +
         "\" role=\"img\" aria-label=\"Pending entries per register\">\n";
    int y = 4;
    for (const auto& f : fila) {
        // Scaled so that the largest backlog fills 420 units: with a maximum of 200, 50 pending
        // give 105. The product is taken in 64 bits, since above some 5.1 million entries it would
        // overflow an int. The minimum of 2 keeps a tiny backlog visible.
        const int largura =
            std::max(2, static_cast<int>(std::int64_t{f.pendentes} * Largura / maior));
        // Holds only fixed words and numbers, so it goes into the markup unescaped.
        const std::string nome =
            "branch " + std::to_string(f.filial) + ", register " + std::to_string(f.caixa);
        s += "<text x=\"4\" y=\"" + std::to_string(y + 15) + "\">" + nome + "</text>";
        s += "<rect class=\"bar\" x=\"" + std::to_string(Rotulo) + "\" y=\"" + std::to_string(y) +
             "\" width=\"" + std::to_string(largura) + "\" height=\"" + std::to_string(Altura - 6) +
             "\" fill=\"#c0392b\"><title>" + nome + ": " + std::to_string(f.pendentes) +
             "</title></rect>";
        s += "<text x=\"" + std::to_string(Rotulo + largura + 6) + "\" y=\"" +
             std::to_string(y + 15) + "\">" + std::to_string(f.pendentes) + "</text>\n";
        y += Altura;
    }
    s += "</svg>\n";

    s += "<table id=\"queue\">\n<thead><tr><th>Branch</th><th>Register</th><th>Pending</th>"
         "<th>Oldest entry</th><th>Age of the oldest</th><th>Kinds of entry (table: "
         "entries)</th></tr></thead>\n<tbody>\n";
    for (const auto& f : fila) {
        std::string tipos;
        // The map yields the tables in name order, and its empty key, used for entries without a
        // table name, is shown as "(none)".
        for (const auto& [tabela, quantidade] : f.tipos) {
            if (!tipos.empty())
                tipos += ", ";
            tipos += (tabela.empty() ? std::string("(none)") : EscapaHtml(tabela)) + ": " +
                     std::to_string(quantidade);
        }
        // The age is taken against the same agora that the summary prints, so the two agree. A
        // register without a dated entry gets "-" in both the date and the age cell.
        s += "<tr class=\"register\"><td class=\"n branch\">" + std::to_string(f.filial) +
             "</td><td class=\"n register\">" + std::to_string(f.caixa) +
             "</td><td class=\"n pending\">" + std::to_string(f.pendentes) +
             "</td><td class=\"oldest\">" + (f.maisAntiga ? Legivel(*f.maisAntiga) : "-") +
             "</td><td class=\"age\">" +
             (f.maisAntiga ? Idade(SegundosDe(agora) - SegundosDe(*f.maisAntiga)) : "-") +
             "</td><td class=\"kinds\">" + tipos + "</td></tr>\n";
    }
    s += "</tbody>\n</table>\n</body>\n</html>\n";
    return s;
}

} // namespace replicorda
