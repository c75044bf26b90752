/*
 * Turns the status record, the verdict on it and the optional live count into Prometheus text. A
 * static table holds one row per metric, each with a function that takes the source and returns
 * samples. TextoPrometheus walks the table in order, and a row that returns no samples disappears
 * together with its HELP and TYPE lines. A missing record or live count therefore leaves metrics
 * out instead of showing false zeros; only status_up and check_state are present in every case.
 */
#include "service/operador/MetricasPrometheus.h"

#include <algorithm>

namespace replicorda {
namespace {

using Amostras = std::vector<Amostra>;

// One sample without labels, which is later written without braces.
Amostras Uma(std::int64_t valor) {
    return {Amostra{{}, valor}};
}

// A local time of the record as a Unix time.
std::int64_t Unix(const FonteMetricas& f, const platform::DataHora& data) {
    // The age of the time is the difference of two local times, taken off the Unix clock, so no
    // time zone is looked up. With agora at 10:00:00 and data at 09:58:20 the result is agoraUnix
    // - 100.
    return f.agoraUnix - (SegundosDe(f.agora) - SegundosDe(data));
}

// Only when there is a record.
template <typename F> Amostras DoRegistro(const FonteMetricas& f, F valor) {
    // An empty result drops the metric, so the functions passed in receive a record that exists
    // and need no test of their own.
    if (!f.estado)
        return {};
    return valor(*f.estado);
}

} // namespace

const std::vector<Metrica>& Metricas() {
    // Built once, on the first call. The outer lambdas must capture nothing, because Metrica keeps
    // them as plain function pointers; the inner ones may capture f by reference, since DoRegistro
    // runs them before returning.
    static const std::vector<Metrica> metricas = {
        {"status_up", "gauge", "Whether the station's status record could be read (1) or not (0).",
         [](const FonteMetricas& f) { return Uma(f.estado ? 1 : 0); }},
        {"check_state", "gauge",
         "The verdict of replicorda --status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.",
         [](const FonteMetricas& f) { return Uma(static_cast<int>(f.avaliacao.gravidade)); }},
        {"info", "gauge", "The executable's version and the station of the last cycle.",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [](const EstadoCiclo& e) {
                 // The value is a constant 1 and the facts are in the labels, which are text,
                 // hence the conversion of both numbers.
                 return Amostras{{{{"version", e.versao},
                                   {"station", e.estacao},
                                   {"branch", std::to_string(e.filial)},
                                   {"register", std::to_string(e.caixa)}},
                                  1}};
             });
         }},
        {"last_cycle_start_timestamp_seconds", "gauge",
         "When the last cycle started, as a Unix time.",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [&](const EstadoCiclo& e) { return Uma(Unix(f, e.inicio)); });
         }},
        {"last_cycle_end_timestamp_seconds", "gauge", "When the last cycle ended, as a Unix time.",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [&](const EstadoCiclo& e) { return Uma(Unix(f, e.fim)); });
         }},
        {"last_cycle_outcome", "gauge",
         "How the last cycle ended: 1 for its outcome, 0 for the others.",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [](const EstadoCiclo& e) {
                 // One sample per outcome, with 1 on the record's own. An outcome absent from this
                 // list would show as 0 on every sample, so a new ResultadoCiclo value has to be
                 // added here too.
                 Amostras a;
                 for (auto r :
                      {ResultadoCiclo::Concluido, ResultadoCiclo::SemServidor,
                       ResultadoCiclo::Falha, ResultadoCiclo::Atualizado, ResultadoCiclo::Parado})
                     a.push_back({{{"outcome", NomeNoRegistro(r)}}, r == e.resultado ? 1 : 0});
                 return a;
             });
         }},
        {"last_cycle_entries_pending", "gauge",
         "Queue entries the last cycle found pending for this register.",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [](const EstadoCiclo& e) { return Uma(e.pendentes); });
         }},
        {"last_cycle_entries_applied", "gauge", "Queue entries the last cycle applied.",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [](const EstadoCiclo& e) { return Uma(e.aplicadas); });
         }},
        {"last_cycle_entries_failed", "gauge", "Queue entries that failed in the last cycle.",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [](const EstadoCiclo& e) { return Uma(e.falhas); });
         }},
        {"failing_entries", "gauge",
         "Queue entries failing now, each kept queued and tried again every cycle.",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [](const EstadoCiclo& e) { return Uma(e.totalComFalha); });
         }},
        {"oldest_failure_age_seconds", "gauge",
         "How long the entry failing for longest has been failing (0: none is failing).",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [&](const EstadoCiclo& e) {
                 // Starting at 0 covers both an empty list and a first failure dated later than
                 // agora. Failures 300 and 7200 seconds old give 7200.
                 std::int64_t idade = 0;
                 for (const auto& falha : e.entradasComFalha)
                     idade = std::max(idade, SegundosDe(f.agora) - SegundosDe(falha.primeiraFalha));
                 return Uma(idade);
             });
         }},
        {"wakeup_state", "gauge",
         "The wake-up by the head office as the last cycle left it: 1 for its state, 0 for the "
         "others (none before a cycle has checked it).",
         [](const FonteMetricas& f) {
             return DoRegistro(f, [](const EstadoCiclo& e) {
                 // When the record has no despertar the list stays empty and the metric is left
                 // out. Otherwise the comparison itself supplies the 1 or 0, and a new state needs
                 // its place in this list.
                 Amostras a;
                 if (e.despertar)
                     for (auto d : {EstadoDespertar::Ativo, EstadoDespertar::Desligado,
                                    EstadoDespertar::NaoInstalado, EstadoDespertar::Perdido})
                         a.push_back({{{"state", NomeNoRegistro(d)}}, d == e.despertar->estado});
                 return a;
             });
         }},
        {"live_entries_pending", "gauge",
         "Queue entries pending for this register on the server now (--live only).",
         [](const FonteMetricas& f) { return f.aoVivo ? Uma(f.aoVivo->pendentes) : Amostras{}; }},
    };
    return metricas;
}

// Reads each input character once, so a backslash added here is not escaped again. A line feed
// must become two characters, as a real one would end the sample's line.
std::string EscapaRotulo(std::string_view valor) {
    std::string saida;
    saida.reserve(valor.size());
    for (char c : valor) {
        if (c == '\\')
            saida += "\\\\";
        else if (c == '"')
            saida += "\\\"";
        else if (c == '\n')
            saida += "\\n";
        else
            saida += c;
    }
    return saida;
}

std::string TextoPrometheus(const FonteMetricas& fonte) {
    std::string saida;
    for (const auto& m : Metricas()) {
        // The samples are computed before anything is written, since the heading lines depend on
        // there being at least one.
        const auto amostras = m.amostras(fonte);
        if (amostras.empty())
            continue;
        const std::string nome = std::string("replicorda_") + m.nome;
        // The help text goes out unescaped, so a row's ajuda must hold no line feed or backslash.
        saida += "# HELP " + nome + " " + m.ajuda + "\n";
        saida += "# TYPE " + nome + " " + m.tipo + "\n";
        for (const auto& a : amostras) {
            saida += nome;
            if (!a.rotulos.empty()) {
                saida += "{";
                for (std::size_t i = 0; i < a.rotulos.size(); ++i) {
                    // A comma goes before each label but the first: branch 2 and register 5 come
                    // out as {branch="2",register="5"}.
                    if (i)
                        saida += ",";
                    // Only the value is escaped; the label names are literals of the table above.
                    saida += a.rotulos[i].first + "=\"" + EscapaRotulo(a.rotulos[i].second) + "\"";
                }
                saida += "}";
            }
            saida += " " + std::to_string(a.valor) + "\n";
        }
    }
    return saida;
}

} // namespace replicorda
