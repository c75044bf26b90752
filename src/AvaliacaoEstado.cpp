/*
 * Judges the health of a station from the record of its last cycle and an optional live reading of
 * the queue, and words the verdict for people or as JSON. LimitesDe turns settings into limits in
 * seconds, and AvaliaEstado compares ages with them and collects problems through Acrescenta,
 * which keeps the worst first. TextoEstado and JsonEstado only render that result and decide
 * nothing themselves. The current time comes in as an argument, so the same inputs give the same
 * verdict.
 */
#include "AvaliacaoEstado.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

namespace replicorda {
namespace {

using nlohmann::json;
using platform::DataHora;

// "2 h 05 min", "12 min", "40 s".
std::string Duracao(std::int64_t segundos) {
    // A negative span, as when a recorded time lies ahead of the current one, is shown as "0 s".
    if (segundos < 60)
        return std::to_string(std::max<std::int64_t>(segundos, 0)) + " s";
    const std::int64_t minutos = segundos / 60;
    if (minutos < 60)
        return std::to_string(minutos) + " min";
    // Units are cut, not rounded: 7,500 seconds make 125 minutes, so the remainder is 5 and the
    // text "2 h 05 min", while 3,599 seconds read "59 min".
    const std::int64_t resto = minutos % 60;
    return std::to_string(minutos / 60) + " h " + (resto < 10 ? "0" : "") + std::to_string(resto) +
           " min";
}

// Relies on TextoDataHora giving a ten-character date followed by one separator: index 10 is that
// separator, and only it is replaced.
std::string Legivel(const DataHora& data) {
    auto texto = TextoDataHora(data);
    texto[10] = ' ';
    return texto;
}

// An empty operation is shown as "-" so that the table and the clause keep their places in the
// text.
std::string Entrada(const EntradaComFalha& f) {
    return "entry " + std::to_string(f.codigo) + " (" + f.tabela + " " +
           (f.operacao.empty() ? "-" : f.operacao) + " " + f.clausula + ")";
}

// The switch has no default, which lets a compiler warn when an enumerator is added without a text
// here. The empty return only serves values outside the enumeration.
const char* TextoResultado(ResultadoCiclo r) {
    switch (r) {
    case ResultadoCiclo::Concluido:
        return "completed";
    case ResultadoCiclo::SemServidor:
        return "waited one minute without the server";
    case ResultadoCiclo::Falha:
        return "ended by a failure";
    case ResultadoCiclo::Atualizado:
        return "installed an update; the service restarts";
    case ResultadoCiclo::Parado:
        return "stopped before the end of its batch; the rest stays queued";
    }
    return "";
}

// Ranks severities for comparison only. The enumeration's own numbers are exported as the exit
// code and follow another order: unknown has to rank below a warning here, so comparing the
// enumerators directly would sort the problems wrongly.
int Peso(Gravidade g) {
    switch (g) {
    case Gravidade::Ok:
        return 0;
    case Gravidade::Desconhecido:
        return 1;
    case Gravidade::Aviso:
        return 2;
    case Gravidade::Critico:
        return 3;
    }
    return 0;
}

} // namespace

// Inserts before the first problem that is strictly lighter, so the list stays sorted from worst
// to lightest and equals keep their order of arrival. Adding critical C to [critical A, warning B]
// gives A, C, B. The overall severity only ever rises. TextoEstado takes the first problem as its
// headline, so problems should be added through here.
void Acrescenta(Avaliacao& a, Gravidade gravidade, std::string texto) {
    auto depois = std::find_if(a.problemas.begin(), a.problemas.end(), [&](const Problema& p) {
        return Peso(p.gravidade) < Peso(gravidade);
    });
    a.problemas.insert(depois, {gravidade, std::move(texto)});
    if (Peso(gravidade) > Peso(a.gravidade))
        a.gravidade = gravidade;
}

const char* NomeGravidade(Gravidade gravidade) {
    switch (gravidade) {
    case Gravidade::Ok:
        return "OK";
    case Gravidade::Aviso:
        return "WARNING";
    case Gravidade::Critico:
        return "CRITICAL";
    case Gravidade::Desconhecido:
        return "UNKNOWN";
    }
    return "UNKNOWN";
}

LimitesAlerta LimitesDe(const Configuracao& configuracao, std::int32_t segundosPausa) {
    LimitesAlerta limites;
    // Widened to 64 bits before the multiplication, so that a large number of minutes cannot
    // overflow 32 bits.
    limites.falhaSegundos = std::int64_t{configuracao.alertaFalhaMinutos} * 60;
    limites.pendenteSegundos = std::int64_t{configuracao.alertaPendenteMinutos} * 60;
    // A configured value is used as it stands, even below ten minutes. Otherwise the limit is
    // three pauses plus a minute, but at least 600 seconds: a pause of 300 gives 960, a pause of
    // 60 gives 240 and is raised to 600. A negative pause counts as zero.
    if (configuracao.alertaSemCicloMinutos)
        limites.semCicloSegundos = std::int64_t{*configuracao.alertaSemCicloMinutos} * 60;
    else
        limites.semCicloSegundos =
            std::max<std::int64_t>(600, 3 * std::int64_t{std::max(segundosPausa, 0)} + 60);
    return limites;
}

// A missing `estado` is itself critical, while a missing `aoVivo` just skips the queue check. Ages
// must exceed their limit: one equal to it raises nothing.
Avaliacao AvaliaEstado(const std::optional<EstadoCiclo>& estado, const DataHora& agora,
                       const LimitesAlerta& limites, const std::optional<PendenciaAoVivo>& aoVivo) {
    Avaliacao a;
    auto acrescenta = [&](Gravidade g, std::string texto) { Acrescenta(a, g, std::move(texto)); };
    const std::int64_t segundosAgora = SegundosDe(agora);
    if (!estado) {
        acrescenta(Gravidade::Critico, "no status record: no cycle has ended here yet");
    } else {
        // Independent of the age test below, so a station that failed and then fell silent reports
        // both. The failure is added first and, being of equal weight, stays the headline.
        if (estado->resultado == ResultadoCiclo::Falha)
            acrescenta(Gravidade::Critico, "the last cycle ended with a failure: " + estado->falha);
        const std::int64_t desdeFim = segundosAgora - SegundosDe(estado->fim);
        if (desdeFim > limites.semCicloSegundos)
            acrescenta(Gravidade::Critico, "no cycle has ended for " + Duracao(desdeFim) +
                                               " (last at " + Legivel(estado->fim) + ", limit " +
                                               Duracao(limites.semCicloSegundos) + ")");
        // Age counts from the first failure, not the latest, so repeated attempts do not reset it.
        // Each entry over the limit adds a warning of its own.
        for (const auto& f : estado->entradasComFalha) {
            const std::int64_t falhando = segundosAgora - SegundosDe(f.primeiraFalha);
            if (falhando > limites.falhaSegundos)
                acrescenta(Gravidade::Aviso, Entrada(f) + " has been failing for " +
                                                 Duracao(falhando) + ": " + f.erro);
        }
    }
    // Stands outside the branch above so that the queue is judged even when no cycle was recorded.
    // With no oldest entry there is no age to compare.
    if (aoVivo && aoVivo->maisAntiga) {
        const std::int64_t idade = segundosAgora - SegundosDe(*aoVivo->maisAntiga);
        if (idade > limites.pendenteSegundos)
            acrescenta(Gravidade::Aviso, "the oldest pending entry is " + Duracao(idade) +
                                             " old (queued " + Legivel(*aoVivo->maisAntiga) +
                                             ", limit " + Duracao(limites.pendenteSegundos) + ")");
    }
    return a;
}

// The first line carries the overall severity and the worst problem, so it can be read alone; the
// details follow only for the inputs that are present.
std::string TextoEstado(const Avaliacao& avaliacao, const std::optional<EstadoCiclo>& estado,
                        const std::optional<PendenciaAoVivo>& aoVivo) {
    std::ostringstream s;
    s << "REPLICORDA " << NomeGravidade(avaliacao.gravidade) << " - ";
    if (avaliacao.problemas.empty())
        s << "in step";
    else
        s << avaliacao.problemas.front().texto;
    s << "\n";
    // Starts at 1 because problem 0 is already in the headline. With none or one the loop does not
    // run.
    for (std::size_t i = 1; i < avaliacao.problemas.size(); ++i)
        s << NomeGravidade(avaliacao.problemas[i].gravidade) << ": " << avaliacao.problemas[i].texto
          << "\n";
    if (estado) {
        const auto& e = *estado;
        s << "\nStation " << e.estacao << " (register " << e.caixa << " of branch " << e.filial
          << "), version " << e.versao << "\n"
          << "Last cycle: " << Legivel(e.inicio) << " to " << Legivel(e.fim) << ", "
          << TextoResultado(e.resultado) << "\n";
        // `falha` is printed only for this result, the same condition under which AvaliaEstado
        // reads it.
        if (e.resultado == ResultadoCiclo::Falha)
            s << "  Failure: " << e.falha << "\n";
        s << "Entries: " << e.pendentes << " pending, " << e.aplicadas << " applied, " << e.falhas
          << " failed\n";
        if (!e.entradasComFalha.empty()) {
            s << "Failing entries:\n";
            for (const auto& f : e.entradasComFalha)
                s << "  " << Entrada(f) << ", branch " << f.filial << ", register " << f.caixa
                  << "\n    error: " << f.erro << "\n    failing since " << Legivel(f.primeiraFalha)
                  << ", last " << Legivel(f.ultimaFalha) << "\n";
        }
        s << "Update check: ";
        switch (e.atualizacao.resultado) {
        case EstadoAtualizacao::Nenhuma:
            s << "nothing newer on the server\n";
            break;
        case EstadoAtualizacao::Instalada:
            s << "installed version " << e.atualizacao.versao << "\n";
            break;
        case EstadoAtualizacao::Recusada:
            s << "version " << e.atualizacao.versao << " refused: " << e.atualizacao.motivo << "\n";
            break;
        }
        s << "Product hash stamped in the last cycle: " << (e.hashCarimbado ? "yes" : "no") << "\n";
    }
    // Separate from the record's own counts above: those belong to the last cycle, these to the
    // moment of the live reading.
    if (aoVivo) {
        s << "Now on the server: " << aoVivo->pendentes << " entries pending for register "
          << aoVivo->caixa << " of branch " << aoVivo->filial;
        if (aoVivo->maisAntiga)
            s << ", the oldest queued " << Legivel(*aoVivo->maisAntiga);
        s << "\n";
    }
    return s.str();
}

// The record's fields stay at the top level, with "check" and "live" added beside them. Without a
// record the object starts empty and still carries the verdict.
std::string JsonEstado(const Avaliacao& avaliacao, const std::optional<EstadoCiclo>& estado,
                       const std::optional<PendenciaAoVivo>& aoVivo) {
    json j = estado ? json::parse(EstadoParaJson(*estado)) : json::object();
    json problemas = json::array();
    for (const auto& p : avaliacao.problemas)
        problemas.push_back({{"severity", NomeGravidade(p.gravidade)}, {"text", p.texto}});
    // The exit code is the enumeration's own value, not the rank from Peso, so renumbering
    // Gravidade changes what readers of this output receive.
    j["check"] = {{"state", NomeGravidade(avaliacao.gravidade)},
                  {"exit_code", static_cast<int>(avaliacao.gravidade)},
                  {"problems", problemas}};
    if (aoVivo) {
        // "live" is absent when no reading was made, whereas "oldest" is an explicit null when a
        // reading found no oldest entry, so the two cases can be told apart.
        j["live"] = {{"register", aoVivo->caixa},
                     {"branch", aoVivo->filial},
                     {"pending", aoVivo->pendentes},
                     {"oldest", aoVivo->maisAntiga ? json(TextoDataHora(*aoVivo->maisAntiga))
                                                   : json(nullptr)}};
    }
    // By default dump throws on a string that is not valid UTF-8. The replace handler substitutes
    // the bad bytes instead, so one odd error message cannot cost the whole report.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace replicorda
