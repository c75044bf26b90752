#pragma once
// Judges a station's status record as a monitoring plugin does: OK, WARNING, CRITICAL or
// UNKNOWN, with exit codes 0 to 3 and the problems found, the worst first.

#include "Configuracao.h"
#include "EstadoCiclo.h"

#include <optional>
#include <string>
#include <vector>

namespace replicorda {

enum class Gravidade { Ok = 0, Aviso = 1, Critico = 2, Desconhecido = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
const char* NomeGravidade(Gravidade gravidade);

// The thresholds, in seconds.
struct LimitesAlerta {
    std::int64_t falhaSegundos = 3600;   // an entry failing for longer: WARNING
    std::int64_t pendenteSegundos = 900; // the oldest pending entry older: WARNING
    std::int64_t semCicloSegundos = 600; // no cycle ended for longer: CRITICAL
};

// The settings' thresholds; without a setting for the last one, the longer of ten minutes
// and three pauses plus the one-minute wait.
LimitesAlerta LimitesDe(const Configuracao& configuracao, std::int32_t segundosPausa);

// What the server says now about the register's queue (--live).
struct PendenciaAoVivo {
    std::int32_t caixa = 0, filial = 0;
    int pendentes = 0;
    std::optional<platform::DataHora> maisAntiga; // the first entry in queue order
};

struct Problema {
    Gravidade gravidade;
    std::string texto;
};

struct Avaliacao {
    Gravidade gravidade = Gravidade::Ok;
    std::vector<Problema> problemas; // the worst first
};

// Adds a problem. The verdict is the worst problem's, CRITICAL being worse than WARNING and
// WARNING worse than UNKNOWN (a check that could not be made hides no known trouble).
void Acrescenta(Avaliacao& avaliacao, Gravidade gravidade, std::string texto);

// `estado` empty: there is no record (CRITICAL).
Avaliacao AvaliaEstado(const std::optional<EstadoCiclo>& estado, const platform::DataHora& agora,
                       const LimitesAlerta& limites, const std::optional<PendenciaAoVivo>& aoVivo);

// The record for a person: the verdict and what is wrong first, then the details.
std::string TextoEstado(const Avaliacao& avaliacao, const std::optional<EstadoCiclo>& estado,
                        const std::optional<PendenciaAoVivo>& aoVivo);

// The record as JSON with the verdict ("check") and, when asked, the live figures ("live").
std::string JsonEstado(const Avaliacao& avaliacao, const std::optional<EstadoCiclo>& estado,
                       const std::optional<PendenciaAoVivo>& aoVivo);

} // namespace replicorda
