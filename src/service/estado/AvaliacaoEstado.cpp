/*
 * Turns a station's stored cycle record, the current time and optional live queue figures into a
 * verdict, and renders that verdict as text or as JSON. AvaliaEstado compares ages in seconds with
 * the thresholds that LimitesDe or LimitesDaVerificacao produce, and reports each breach through
 * Acrescenta, which keeps the problem list sorted and the overall severity in step with it.
 * TextoEstado and JsonEstado only read the finished result, so the judging has to come first. The
 * functions share no mutable state: what they need arrives as arguments.
 */
#include "service/estado/AvaliacaoEstado.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

namespace replicorda {
namespace {

using nlohmann::json;
using platform::DataHora;

// "2 h 05 min", "12 min", "40 s".
std::string Duracao(std::int64_t segundos) {
    // A negative span, which a clock set back can produce, is shown as "0 s".
    if (segundos < 60)
        return std::to_string(std::max<std::int64_t>(segundos, 0)) + " s";
    // Divisions truncate, so 119 s reads "1 min". Hours are the largest unit: 90000 s reads "25 h
    // 00 min".
    const std::int64_t minutos = segundos / 60;
    if (minutos < 60)
        return std::to_string(minutos) + " min";
    const std::int64_t resto = minutos % 60;
    return std::to_string(minutos / 60) + " h " + (resto < 10 ? "0" : "") + std::to_string(resto) +
           " min";
}

// Overwrites the character at index 10 with a space, so the text from TextoDataHora must be at
// least eleven characters long.
std::string Legivel(const DataHora& data) {
    auto texto = TextoDataHora(data);
    texto[10] = ' ';
    return texto;
}

// The wake-up's state in words.
std::string DescricaoDespertar(const SituacaoDespertar& d) {
    switch (d.estado) {
    case EstadoDespertar::Ativo:
        return "live (the pause is " + std::to_string(d.pausaSegundos) +
               " s, ended at once by an entry for this register)";
    case EstadoDespertar::Desligado:
        return "off (REPLICORDA_PAUSA_DESPERTAR is 0)";
    case EstadoDespertar::NaoInstalado:
        return "not live: not installed on the head office (replicorda --wakeup-sql)";
    case EstadoDespertar::Perdido:
        // The time and the reason of the loss are each optional, and the sentence stays complete
        // without either.
        return "not live: the event attachment was lost" +
               (d.perdidoDesde ? " since " + Legivel(*d.perdidoDesde) : std::string()) +
               (d.motivo.empty() ? std::string() : ": " + d.motivo);
    }
    return "";
}

// The first entry's code when the live figures name one.
std::string CodigoEntrada(const PendenciaAoVivo& p) {
    // Ends in a comma and a space because AvaliaEstado puts "queued" and the date straight after
    // it; without a code the result is empty and the sentence still reads.
    return p.codigoMaisAntiga ? "entry " + std::to_string(*p.codigoMaisAntiga) + ", " : "";
}

// An empty operation becomes "-", so the table and the clause keep their places in the text.
std::string Entrada(const EntradaComFalha& f) {
    return "entry " + std::to_string(f.codigo) + " (" + f.tabela + " " +
           (f.operacao.empty() ? "-" : f.operacao) + " " + f.clausula + ")";
}

// What the last cycle did, in the words of the --status text.
const char* DescricaoResultado(ResultadoCiclo r) {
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

// Ranks severities for sorting and for the verdict. The enum's numbers cannot serve, because they
// are the exit codes: Desconhecido is 3 there and would outrank Critico at 2, while here it ranks
// 1, below Aviso.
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

// The names used by both the JSON output and NomeGravidade. The library falls back to the first
// pair for a value it does not find, so UNKNOWN has to stay first; with OK in its place, an
// unmapped value would read as healthy.
NLOHMANN_JSON_SERIALIZE_ENUM(Gravidade, {
                                            {Gravidade::Desconhecido, "UNKNOWN"},
                                            {Gravidade::Ok, "OK"},
                                            {Gravidade::Aviso, "WARNING"},
                                            {Gravidade::Critico, "CRITICAL"},
                                        })

void Acrescenta(Avaliacao& a, Gravidade gravidade, std::string texto) {
    // Finds the first problem ranked strictly lower and inserts before it, so equal severities
    // keep the order in which they were added. With CRITICAL and WARNING listed, a new CRITICAL
    // lands between them and a new WARNING goes to the end.
    auto depois = std::find_if(a.problemas.begin(), a.problemas.end(), [&](const Problema& p) {
        return Peso(p.gravidade) < Peso(gravidade);
    });
    a.problemas.insert(depois, {gravidade, std::move(texto)});
    // The verdict can only rise, so the order in which problems are added does not affect it.
    if (Peso(gravidade) > Peso(a.gravidade))
        a.gravidade = gravidade;
}

// Goes through the JSON mapping, so the text and the JSON cannot name a severity differently.
std::string NomeGravidade(Gravidade gravidade) {
    return json(gravidade).get<std::string>();
}

LimitesAlerta LimitesDe(const Configuracao& configuracao, std::int32_t segundosPausa) {
    LimitesAlerta limites;
    // Widened to 64 bits before the multiplication, so a large number of minutes cannot overflow
    // an int. The same holds for the other thresholds.
    limites.falhaSegundos = std::int64_t{configuracao.alertaFalhaMinutos.value_or(60)} * 60;
    limites.pendenteSegundos = std::int64_t{configuracao.alertaPendenteMinutos.value_or(15)} * 60;
    limites.semServidorSegundos =
        std::int64_t{configuracao.alertaSemServidorMinutos.value_or(15)} * 60;
    // Without a setting the limit follows the pause: 60 s gives 3 * 60 + 60 = 240, raised to 600;
    // 300 s gives 960. The two meet at a pause of 180 s, and a negative pause counts as 0.
    if (configuracao.alertaSemCicloMinutos)
        limites.semCicloSegundos = std::int64_t{*configuracao.alertaSemCicloMinutos} * 60;
    else
        limites.semCicloSegundos =
            std::max<std::int64_t>(600, 3 * std::int64_t{std::max(segundosPausa, 0)} + 60);
    return limites;
}

LimitesAlerta LimitesDaVerificacao(const Configuracao& configuracao,
                                   const std::optional<LimitesAlerta>& doRegistro,
                                   std::int32_t segundosPausa) {
    // The base is taken whole, from the record or from LimitesDe, and then overwritten field by
    // field. When there is a record, segundosPausa has no effect.
    LimitesAlerta limites = doRegistro ? *doRegistro : LimitesDe(configuracao, segundosPausa);
    // An unset value leaves the base threshold alone; a setting of 0 counts as set and replaces
    // it.
    auto minutos = [](const std::optional<int>& valor, std::int64_t& segundos) {
        if (valor)
            segundos = std::int64_t{*valor} * 60;
    };
    minutos(configuracao.alertaFalhaMinutos, limites.falhaSegundos);
    minutos(configuracao.alertaPendenteMinutos, limites.pendenteSegundos);
    minutos(configuracao.alertaSemCicloMinutos, limites.semCicloSegundos);
    minutos(configuracao.alertaSemServidorMinutos, limites.semServidorSegundos);
    return limites;
}

// Walks the text one character at a time and copies or escapes each. A backslash already in the
// text is copied unchanged, so the result is for reading and cannot be decoded back reliably.
std::string TextoSeguro(std::string_view t, bool semBarra) {
    std::string r;
    r.reserve(t.size());
    auto hex = [&](const char* prefixo, unsigned valor, int digitos) {
        // Room for the longest escape made here, a two-character prefix with four digits and the
        // terminating zero.
        char texto[12];
        std::snprintf(texto, sizeof texto, "%s%0*x", prefixo, digitos, valor);
        r += texto;
    };
    for (std::size_t i = 0; i < t.size();) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            if (c == '\r')
                r += "\\r";
            else if (c == '\n')
                r += "\\n";
            else if (c == '\t')
                r += "\\t";
            else if (c < 0x20 || c == 0x7F || (semBarra && c == '|'))
                hex("\\x", c, 2);
            else
                r += static_cast<char>(c);
            ++i;
            continue;
        }
        // One UTF-8 character: its length, and whether it is well formed.
        const std::size_t n = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
        // The length test has to come before the loop, which reads the bytes after the first: a
        // character cut off by the end of the text counts as malformed.
        bool valido = n > 0 && i + n <= t.size();
        unsigned ponto = n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
        for (std::size_t k = 1; valido && k < n; ++k) {
            const auto seguinte = static_cast<unsigned char>(t[i + k]);
            valido = (seguinte & 0xC0) == 0x80;
            ponto = (ponto << 6) | (seguinte & 0x3Fu);
        }
        // Refuses code points encoded in more bytes than they need, surrogates, and values above
        // 0x10FFFF. E0 80 AF would decode to 0x2F, a plain slash, and is refused. Two-byte forms
        // need no test here, since the lead bytes C0 and C1 were already given length 0.
        valido = valido && !(n == 3 && (ponto < 0x800 || (ponto >= 0xD800 && ponto <= 0xDFFF))) &&
                 !(n == 4 && (ponto < 0x10000 || ponto > 0x10FFFF));
        if (!valido) {
            // Only the lead byte is consumed, so the next one is judged afresh: C3 41 becomes \xc3
            // followed by "A", and no readable character is swallowed.
            hex("\\x", c, 2);
            ++i;
        } else if (ponto < 0xA0) {
            hex("\\u", ponto, 4); // C1 controls, such as the one-byte escape 0x9B
            i += n;
        } else {
            r.append(t.substr(i, n));
            i += n;
        }
    }
    return r;
}

Avaliacao AvaliaEstado(const std::optional<EstadoCiclo>& estado, const DataHora& agora,
                       const LimitesAlerta& limites, const std::optional<PendenciaAoVivo>& aoVivo) {
    Avaliacao a;
    auto acrescenta = [&](Gravidade g, std::string texto) { Acrescenta(a, g, std::move(texto)); };
    // Every age is measured against this one instant, so the ages in one verdict agree with each
    // other.
    const std::int64_t segundosAgora = SegundosDe(agora);
    if (!estado) {
        acrescenta(Gravidade::Critico, "no status record: no cycle has ended here yet");
    } else {
        // Of the cycle results only Falha is a problem by itself; the others show up through the
        // ages tested below.
        if (estado->resultado == ResultadoCiclo::Falha)
            acrescenta(Gravidade::Critico, "the last cycle ended with a failure: " + estado->falha);
        // Negative when the record ends after the station's present time. At 301 s ahead,
        // -desdeFim is 301, just over the tolerated 300, and the verdict gets an UNKNOWN.
        const std::int64_t desdeFim = segundosAgora - SegundosDe(estado->fim);
        if (desdeFim > limites.semCicloSegundos)
            acrescenta(Gravidade::Critico, "no cycle has ended for " + Duracao(desdeFim) +
                                               " (last at " + Legivel(estado->fim) + ", limit " +
                                               Duracao(limites.semCicloSegundos) + ")");
        // Every age below would read as young: nothing can be judged until the clock is
        // right or a cycle writes the record again.
        if (-desdeFim > FuturoToleradoSegundos)
            acrescenta(Gravidade::Desconhecido,
                       "the record's last cycle ends at " + Legivel(estado->fim) + ", " +
                           Duracao(-desdeFim) +
                           " ahead of this station's clock (was the clock set back?)");
        if (estado->semServidorDesde) {
            const std::int64_t semServidor = segundosAgora - SegundosDe(*estado->semServidorDesde);
            if (semServidor > limites.semServidorSegundos)
                acrescenta(Gravidade::Aviso, "the cycles have not reached the server for " +
                                                 Duracao(semServidor) + " (since " +
                                                 Legivel(*estado->semServidorDesde) + ", limit " +
                                                 Duracao(limites.semServidorSegundos) + ")");
        }
        // Each entry past the limit becomes a problem of its own. The comparison is strict: with a
        // limit of 3600 s an entry failing for exactly an hour is not reported yet.
        for (const auto& f : estado->entradasComFalha) {
            const std::int64_t falhando = segundosAgora - SegundosDe(f.primeiraFalha);
            if (falhando > limites.falhaSegundos)
                acrescenta(Gravidade::Aviso, Entrada(f) + " has been failing for " +
                                                 Duracao(falhando) + ": " + f.erro);
        }
    }
    // Judged even when there is no record. Entries without a date raise no problem, since they
    // have no age to compare; TextoEstado only counts them.
    if (aoVivo && aoVivo->maisAntiga) {
        const std::int64_t idade = segundosAgora - SegundosDe(*aoVivo->maisAntiga);
        if (idade > limites.pendenteSegundos)
            acrescenta(Gravidade::Aviso, "the oldest pending entry is " + Duracao(idade) +
                                             " old (" + CodigoEntrada(*aoVivo) + "queued " +
                                             Legivel(*aoVivo->maisAntiga) + ", limit " +
                                             Duracao(limites.pendenteSegundos) + ")");
    }
    return a;
}

std::string TextoEstado(const Avaliacao& avaliacao, const std::optional<EstadoCiclo>& estado,
                        const std::optional<PendenciaAoVivo>& aoVivo) {
    std::ostringstream s;
    s << "REPLICORDA " << NomeGravidade(avaliacao.gravidade) << " - ";
    // A monitoring system takes what follows a "|" of the first line, or of the long text
    // below it, for performance data; every text is one line, with no "|".
    if (avaliacao.problemas.empty())
        s << "in step";
    else
        s << TextoSeguro(avaliacao.problemas.front().texto, true);
    s << "\n";
    // Starts at 1 because the first problem, the worst, already stands on the verdict line.
    for (std::size_t i = 1; i < avaliacao.problemas.size(); ++i)
        s << NomeGravidade(avaliacao.problemas[i].gravidade) << ": "
          << TextoSeguro(avaliacao.problemas[i].texto, true) << "\n";
    if (estado) {
        const auto& e = *estado;
        s << "\nStation " << TextoSeguro(e.estacao, true) << " (register " << e.caixa
          << " of branch " << e.filial << "), version " << TextoSeguro(e.versao, true) << "\n"
          << "Last cycle: " << Legivel(e.inicio) << " to " << Legivel(e.fim) << ", "
          << DescricaoResultado(e.resultado) << "\n";
        if (e.resultado == ResultadoCiclo::Falha)
            s << "  Failure: " << TextoSeguro(e.falha, true) << "\n";
        s << "Entries: " << e.pendentes << " pending, " << e.aplicadas << " applied, " << e.falhas
          << " failed\n";
        if (e.semServidorDesde)
            s << "Cycles have not reached the server since " << Legivel(*e.semServidorDesde)
              << "\n";
        if (!e.entradasComFalha.empty()) {
            s << "Failing entries";
            // The record may list fewer entries than are failing, so the heading gives both
            // numbers when they differ.
            if (e.totalComFalha > static_cast<int>(e.entradasComFalha.size()))
                s << " (the " << e.entradasComFalha.size() << " failing for longest of "
                  << e.totalComFalha << ")";
            s << ":\n";
            for (const auto& f : e.entradasComFalha)
                s << "  " << TextoSeguro(Entrada(f), true) << ", branch " << f.filial
                  << ", register " << f.caixa << "\n    error: " << TextoSeguro(f.erro, true)
                  << "\n    failing since " << Legivel(f.primeiraFalha) << ", last "
                  << Legivel(f.ultimaFalha) << "\n";
        }
        s << "Update check: ";
        switch (e.atualizacao.resultado) {
        case EstadoAtualizacao::Nenhuma:
            s << "nothing newer on the server\n";
            break;
        case EstadoAtualizacao::Instalada:
            s << "installed version " << TextoSeguro(e.atualizacao.versao, true) << "\n";
            break;
        case EstadoAtualizacao::Recusada:
            s << "version " << TextoSeguro(e.atualizacao.versao, true)
              << " refused: " << TextoSeguro(e.atualizacao.motivo, true) << "\n";
            break;
        }
        s << "Product hash stamped in the last cycle: " << (e.hashCarimbado ? "yes" : "no") << "\n";
        if (e.despertar)
            s << "Wake-up by the head office: "
              << TextoSeguro(DescricaoDespertar(*e.despertar), true) << "\n";
    }
    if (aoVivo) {
        s << "Now on the server: " << aoVivo->pendentes << " entries pending for register "
          << aoVivo->caixa << " of branch " << aoVivo->filial;
        if (aoVivo->maisAntiga)
            s << ", the oldest queued " << Legivel(*aoVivo->maisAntiga)
              << (aoVivo->codigoMaisAntiga
                      ? " (entry " + std::to_string(*aoVivo->codigoMaisAntiga) + ")"
                      : std::string());
        // The code is named here only when no entry has a date. Otherwise it belongs to the oldest
        // dated entry and was already printed with it.
        if (aoVivo->semData)
            s << "; " << aoVivo->semData << " without a date (age unknown"
              << (!aoVivo->maisAntiga && aoVivo->codigoMaisAntiga
                      ? ", the first in queue order is entry " +
                            std::to_string(*aoVivo->codigoMaisAntiga)
                      : std::string())
              << ")";
        s << "\n";
    }
    return s.str();
}

std::string JsonEstado(const Avaliacao& avaliacao, const std::optional<EstadoCiclo>& estado,
                       const std::optional<PendenciaAoVivo>& aoVivo) {
    // Starts from the record's own JSON, so its fields stay at the top level beside "check" and
    // "live". Without a record the object begins empty and still carries the verdict.
    json j = estado ? json::parse(EstadoParaJson(*estado)) : json::object();
    json problemas = json::array();
    for (const auto& p : avaliacao.problemas)
        problemas.push_back({{"severity", p.gravidade}, {"text", p.texto}});
    // The exit code is the enum's number, not the rank from Peso: CRITICAL gives 2 and UNKNOWN
    // gives 3. Renumbering the enum would change what a monitoring system receives.
    j["check"] = {{"state", avaliacao.gravidade},
                  {"exit_code", static_cast<int>(avaliacao.gravidade)},
                  {"problems", problemas}};
    // The "live" key is absent when no live figures were given; within it, null marks a date or
    // code that is not known.
    if (aoVivo) {
        j["live"] = {{"register", aoVivo->caixa},
                     {"branch", aoVivo->filial},
                     {"pending", aoVivo->pendentes},
                     {"oldest", aoVivo->maisAntiga ? json(TextoDataHora(*aoVivo->maisAntiga))
                                                   : json(nullptr)},
                     {"oldest_code",
                      aoVivo->codigoMaisAntiga ? json(*aoVivo->codigoMaisAntiga) : json(nullptr)},
                     {"undated", aoVivo->semData}};
    }
    // ASCII only: no byte of a database's text can reach a terminal as a control.
    return j.dump(2, ' ', true, json::error_handler_t::replace) + "\n";
}

} // namespace replicorda
