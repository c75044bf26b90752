#pragma once
// The manual page replicorda(8), in roff (the man macros), written from the same rows as
// the program's --help: its commands, its settings and the notes that follow them. The
// build runs the executable to write it, so the page and --help cannot drift apart.

#include <string>
#include <string_view>
#include <vector>

namespace replicorda {

// One command or setting: its name(s), what may follow it, and one paragraph of help.
struct ItemManual {
    std::string nome;
    std::string argumentos;
    std::string ajuda;
    bool sinopse = true; // a command of its own, listed in the synopsis
};

struct DescricaoManual {
    std::string versao;
    std::string nome;   // the NAME line's few words
    std::string resumo; // one sentence: what the program does
    std::vector<ItemManual> comandos, ajustes;
    // Text laid out in lines by --help, kept as it is (no filling).
    std::string notas;
};

// Text for roff: backslashes, hyphens (minus signs in options) and a line start that roff
// would take for a request, escaped.
std::string EscapaRoff(std::string_view texto);

std::string PaginaManual(const DescricaoManual& descricao);

} // namespace replicorda
