#pragma once
// Judges a station's status record as a monitoring plugin does: OK, WARNING, CRITICAL or
// UNKNOWN, with exit codes 0 to 3 and the problems found, the worst first.

#include "service/Configuracao.h"
#include "service/estado/EstadoCiclo.h"

#include <optional>
#include <string>
#include <vector>

namespace replicorda {

enum class Gravidade { Ok = 0, Aviso = 1, Critico = 2, Desconhecido = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
std::string NomeGravidade(Gravidade gravidade);

// The settings' thresholds, the defaults where a setting is unset; without a setting for
// the one of no cycle, the longer of ten minutes and three pauses plus the one-minute wait.
LimitesAlerta LimitesDe(const Configuracao& configuracao, std::int32_t segundosPausa);

// The thresholds of a check: those of the record (the service's) when it has them,
// otherwise LimitesDe; a threshold set in `configuracao` (the check's own environment)
// wins over both.
LimitesAlerta LimitesDaVerificacao(const Configuracao& configuracao,
                                   const std::optional<LimitesAlerta>& doRegistro,
                                   std::int32_t segundosPausa);

// A record whose end lies further than this in the future of the station's clock: the
// clock was set back, and the record's times cannot be judged.
inline constexpr std::int64_t FuturoToleradoSegundos = 5 * 60;

// Text from a database or the queue, fit for a terminal: control characters (C0, DEL, C1)
// and bytes that are not UTF-8 written as escapes (\r, \n, \t, \xHH, \u0085);
// `semBarra` also escapes "|" (\x7c), which a monitoring system takes for the start of
// performance data.
std::string TextoSeguro(std::string_view texto, bool semBarra = false);

// What the server says now about the register's queue (--live).
struct PendenciaAoVivo {
    std::int32_t caixa = 0, filial = 0;
    int pendentes = 0;
    // The oldest dated entry's date and time (an entry with a date but no time counts from
    // the start of its day); nothing when no pending entry has a date.
    std::optional<platform::DataHora> maisAntiga;
    int semData = 0; // pending entries without a date: their age is unknown
    // The code of the entry `maisAntiga` names; when no entry has a date, of the first in
    // queue order.
    std::optional<std::int32_t> codigoMaisAntiga;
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

// The record for a person and for a monitoring plugin: the verdict and what is wrong first,
// then the details; every text of a database or the queue as TextoSeguro gives it, "|"
// escaped too.
std::string TextoEstado(const Avaliacao& avaliacao, const std::optional<EstadoCiclo>& estado,
                        const std::optional<PendenciaAoVivo>& aoVivo);

// The record as JSON with the verdict ("check") and, when asked, the live figures ("live").
std::string JsonEstado(const Avaliacao& avaliacao, const std::optional<EstadoCiclo>& estado,
                       const std::optional<PendenciaAoVivo>& aoVivo);

} // namespace replicorda
