#pragma once
// The head office's queue report as one self-contained HTML page (--queue-report --html):
// per branch and register the pending entries, the oldest one's date and age and the
// tables of the entries, and a bar chart of the backlog in inline SVG, the registers
// whose oldest entry is oldest first. No script, no style sheet, font or image from
// elsewhere: the page opens offline. Every text from the database is escaped.

#include "platform/Relogio.h"
#include "service/operador/ConsultaFila.h"

#include <string>
#include <string_view>
#include <vector>

namespace replicorda {

// Text for an HTML element or attribute: & < > " ' as entities, and what is not fit for a
// terminal (control characters, bytes that are not UTF-8) escaped as TextoSeguro does.
std::string EscapaHtml(std::string_view texto);

// The page for `fila` (in its order) as of `agora`, the station's local time.
std::string HtmlRelatorioFila(const std::vector<FilaDoCaixa>& fila,
                              const platform::DataHora& agora);

} // namespace replicorda
