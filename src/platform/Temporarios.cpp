// Housekeeping of the temporary files that atomic writes leave when they are killed between
// creating the file and renaming it.

#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/Processos.h"

#include <charconv>
#include <chrono>
#include <system_error>
#include <vector>

namespace replicorda::platform {
namespace {

// The whole of `texto` as a decimal number, nothing else.
std::optional<unsigned long> Numero(std::string_view texto) {
    unsigned long n = 0;
    // from_chars stops at the first non-digit and reports overflow: "12" gives 12, while "12x",
    // "-1" and a number too large for unsigned long give nothing.
    auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size())
        return std::nullopt;
    return n;
}

bool ComecaCom(std::string_view texto, std::string_view inicio) {
    return texto.substr(0, inicio.size()) == inicio;
}

} // namespace

std::optional<unsigned long> PidDeTemporario(const std::string& nome, const std::string& destino) {
    const std::string_view n(nome);
    // "<name>.tmp<pid>"
    const std::string atomico = destino + ".tmp";
    // For destination "dados.ini", "dados.ini.tmp42" gives 42. Once this prefix matches, a bad
    // number is final and the second form is not tried.
    if (ComecaCom(n, atomico))
        return Numero(n.substr(atomico.size()));
    // ".<name>.<pid>.<n>"
    const std::string ini = "." + destino + ".";
    if (!ComecaCom(n, ini))
        return std::nullopt;
    const auto resto = n.substr(ini.size());
    const auto ponto = resto.find('.');
    // ".dados.ini.42.3" leaves "42.3": the id is 42, and the 3 must be a number but is then
    // dropped. "42.3.1" is refused, since "3.1" is not one.
    if (ponto == std::string_view::npos || !Numero(resto.substr(ponto + 1)))
        return std::nullopt;
    return Numero(resto.substr(0, ponto));
}

void RemoveTemporariosAbandonados(const std::filesystem::path& destino) {
    namespace fs = std::filesystem;
    std::error_code erro;
    const fs::path pasta = destino.parent_path().empty() ? fs::path(".") : destino.parent_path();
    const std::string nomeDestino = TextoDeCaminho(destino.filename());
    const auto agora = fs::file_time_type::clock::now();
    // Paths are collected first and removed after the loop, because whether a directory iterator
    // notices changes made during the walk is unspecified.
    std::vector<fs::path> abandonados;
    // Each increment sets erro afresh, so trouble with one entry does not end the walk; failing to
    // open the folder or to advance does.
    for (fs::directory_iterator i(pasta, erro), fim; !erro && i != fim; i.increment(erro)) {
        const auto pid = PidDeTemporario(TextoDeCaminho(i->path().filename()), nomeDestino);
        if (!pid || !i->is_regular_file(erro))
            continue;
        const auto escrito = fs::last_write_time(i->path(), erro);
        const bool velho =
            !erro && agora - escrito > std::chrono::seconds(IdadeTemporarioAbandonado);
        // The age test catches leftovers whose process id now belongs to another program. When the
        // write time can't be read, only the process test decides.
        if (velho || !ProcessoExiste(*pid))
            abandonados.push_back(i->path());
    }
    for (const auto& arquivo : abandonados)
        fs::remove(arquivo, erro);
}

} // namespace replicorda::platform
