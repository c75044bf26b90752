#pragma once
// The status record as Prometheus metrics, in the text exposition format that
// node_exporter's textfile collector reads: one HELP and one TYPE line per metric, every
// name prefixed "replicorda_", label values escaped. The metrics are rows of a table
// (Metricas): a new figure of the record is one more row. Times of the record, which are
// the station's local time, become Unix times through the offset between the local and
// the Unix clock at `agora`.

#include "service/estado/AvaliacaoEstado.h"
#include "service/estado/EstadoCiclo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace replicorda {

// What one exposition is made from.
struct FonteMetricas {
    const std::optional<EstadoCiclo>& estado; // nothing: no record could be read
    const Avaliacao& avaliacao;               // the check's verdict on it
    const std::optional<PendenciaAoVivo>& aoVivo;
    platform::DataHora agora;   // local
    std::int64_t agoraUnix = 0; // the same instant, seconds since 1970-01-01 UTC
};

// One sample: its labels (name, value) and its value.
struct Amostra {
    std::vector<std::pair<std::string, std::string>> rotulos;
    std::int64_t valor = 0;
};

// One metric: a metric without samples is left out of the exposition.
struct Metrica {
    const char* nome; // without the "replicorda_" prefix
    const char* tipo; // "gauge"
    const char* ajuda;
    std::vector<Amostra> (*amostras)(const FonteMetricas& fonte);
};

// Every metric, in the order of the exposition.
const std::vector<Metrica>& Metricas();

// A label value as the format wants it: backslash, double quote and line feed escaped.
std::string EscapaRotulo(std::string_view valor);

// The whole exposition, ending with a line feed.
std::string TextoPrometheus(const FonteMetricas& fonte);

} // namespace replicorda
