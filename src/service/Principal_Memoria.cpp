// The planned restart: the Firebird client library keeps a few dozen bytes of every
// attachment for as long as the process lives, so a station that cycles for months grows
// without end. Past a bound, the process starts afresh between two cycles, when nothing is
// open and nothing is lost.

#include "service/Principal.h"

#include <string>

namespace replicorda {
namespace {

constexpr std::int64_t MiB = 1024 * 1024;

std::string EmMiB(std::int64_t bytes) {
    const std::int64_t decimos = bytes * 10 / MiB;
    return std::to_string(decimos / 10) + "." + std::to_string(decimos % 10) + " MiB";
}

} // namespace

void TTavReplicorda::ReiniciaSeCresceu() {
    const std::int64_t limite = configuracao_.limiteCrescimentoMiB * MiB;
    if (limite <= 0 || ciclos_ == 0)
        return;
    const std::int64_t agora = plataforma_.processos->MemoriaResidente();
    if (agora <= 0)
        return;
    // The first cycle loads the client library and fills its caches: growth counts from
    // its end.
    if (memoriaBase_ == 0) {
        memoriaBase_ = agora;
        return;
    }
    if (agora - memoriaBase_ <= limite)
        return;
    const std::string motivo =
        "resident memory grew by " + EmMiB(agora - memoriaBase_) + " in " +
        std::to_string(ciclos_ - 1) + " cycles, past REPLICORDA_LIMITE_CRESCIMENTO_MIB (" +
        std::to_string(configuracao_.limiteCrescimentoMiB) + " MiB): the process starts afresh";
    try {
        // The last cycle's record, which says why from now on.
        auto anterior = EstadoAnterior();
        EstadoCiclo estado;
        if (anterior) {
            estado = *anterior;
        } else {
            estado.versao = campos_.VersaoExe;
            estado.estacao = campos_.Estacao;
            estado.inicio = estado.fim = Relogio().Agora();
        }
        estado.reinicioEm = Relogio().Agora();
        estado.reinicioMotivo = motivo;
        GravaEstado(ArquivoStatus(), estado);
    } catch (const std::exception& e) {
        Log().GravaErro("Status", e.what(), "");
    }
    // Written whatever the activity-log switch says: a restart is rare and must be seen.
    const bool ligado = LogAtividades();
    DefineLogAtividades(true);
    Log().GravaAtividade("Reiniciando: " + motivo);
    DefineLogAtividades(ligado);
    plataforma_.processos->Reinicia();
}

} // namespace replicorda
