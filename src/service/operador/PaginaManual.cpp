/*
 * Writes a manual page section by section in roff. Texts from the description pass through
 * EscapaRoff before they join the macro lines, so the roff commands come only from the literals
 * here. The commands are walked twice, once for the synopsis and once with their help.
 */
#include "service/operador/PaginaManual.h"

namespace replicorda {

std::string EscapaRoff(std::string_view texto) {
    std::string saida;
    bool inicioLinha = true;
    for (char c : texto) {
        // A zero-width \& keeps a leading dot or apostrophe from being read as a request, and the
        // character itself is still added below. The start of the text counts as a line start,
        // since the caller may put it there.
        if (inicioLinha && (c == '.' || c == '\''))
            saida += "\\&";
        if (c == '\\')
            saida += "\\e";
        else if (c == '-')
            saida += "\\-";
        else
            saida += c;
        inicioLinha = c == '\n';
    }
    return saida;
}

std::string PaginaManual(const DescricaoManual& d) {
    std::string s;
    s += ".TH REPLICORDA 8 \"\" \"replicorda " + EscapaRoff(d.versao) +
         "\" \"System Administration\"\n";
    s += ".SH NAME\nreplicorda \\- " + EscapaRoff(d.nome) + "\n";
    s += ".SH SYNOPSIS\n";
    bool primeiro = true;
    for (const auto& c : d.comandos) {
        if (!c.sinopse)
            continue;
        // Without .br between them, roff would fill the synopsis entries into one paragraph.
        if (!primeiro)
            s += ".br\n";
        primeiro = false;
        s += "\\fBreplicorda\\fR";
        if (!c.nome.empty())
            s += " \\fB" + EscapaRoff(c.nome) + "\\fR";
        if (!c.argumentos.empty())
            s += " " + EscapaRoff(c.argumentos);
        s += "\n";
    }
    s += ".SH DESCRIPTION\n" + EscapaRoff(d.resumo) + ".\n";
    s += ".SH COMMANDS\n";
    for (const auto& c : d.comandos) {
        s += ".TP\n";
        s += c.nome.empty() ? std::string("(no argument)") : "\\fB" + EscapaRoff(c.nome) + "\\fR";
        if (!c.argumentos.empty())
            s += " " + EscapaRoff(c.argumentos);
        s += "\n" + EscapaRoff(c.ajuda) + "\n";
    }
    // .nf keeps the line breaks of the notes. The closing .fi is a request only at the start of a
    // line, hence the line feed added when the notes lack one.
    s += ".SH NOTES\n.nf\n" + EscapaRoff(d.notas) + (d.notas.ends_with('\n') ? "" : "\n") + ".fi\n";
    s += ".SH ENVIRONMENT\n";
    for (const auto& a : d.ajustes)
        s += ".TP\n\\fB" + EscapaRoff(a.nome) + "\\fR\n" + EscapaRoff(a.ajuda) + "\n";
    s += ".SH SEE ALSO\n\\fBsystemctl\\fR(1), \\fBjournalctl\\fR(1)\n";
    return s;
}

} // namespace replicorda
