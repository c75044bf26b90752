#pragma once
// The system's journal, beside the day files of the logs: an entry with a priority, its
// message and structured fields. On Linux the systemd journal (sd_journal_send), used only
// when standard error is the journal's stream (JOURNAL_STREAM names it: the process runs
// under systemd); on Windows the Application event log under the service's name, written by
// the service only (the installer registers the source).

#include "platform/ModoExecucao.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace replicorda::platform {

// syslog's levels.
enum class PrioridadeDiario { Erro = 3, Informacao = 6 };

// A field of the entry: `nome` in the journal's form (upper-case letters, digits and "_",
// not starting with "_").
struct CampoDiario {
    std::string nome, valor;
};

class Diario {
public:
    virtual ~Diario() = default;
    // Never throws: a journal that cannot take the entry loses it.
    virtual void Envia(PrioridadeDiario prioridade, std::string_view mensagem,
                       const std::vector<CampoDiario>& campos) = 0;
};

// The journal of this process running as `modo`, or nothing when it has none (not under
// systemd; on Windows, not the service).
std::unique_ptr<Diario> CriaDiarioSistema(ModoExecucao modo);

// Whether JOURNAL_STREAM's value ("<device>:<inode>", decimal) names the file of that
// device and inode.
bool FluxoDoDiario(std::string_view journalStream, std::uint64_t dispositivo, std::uint64_t inode);

} // namespace replicorda::platform
