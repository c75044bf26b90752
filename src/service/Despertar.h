#pragma once
// The wake-up of a station by its head office. On the head office, a trigger on EXPORTAPAF
// (installed by its DBA from the script `replicorda --wakeup-sql` prints) posts one Firebird
// event per branch and register for each committed insert, named by NomeEventoDespertar. A
// station keeps one attachment of its own to the head office for its register's event
// (db::Eventos): while that registration is live and the head office holds the trigger, the
// pause that ends a cycle lasts REPLICORDA_PAUSA_DESPERTAR seconds and an event ends it at
// once; otherwise it is the station INI file's. The cycle marks its own server session so
// that the trigger leaves the station's own inserts for its register out (its parameter
// refresh does not wake it again). The state is written to the status record, and each
// change of it to the activity log.
//
// Thread rule: a Despertador is used by the service's worker thread; only the event
// attachment's notices come from another thread, and they only give its signal.

#include "db/Consulta.h"
#include "db/Eventos.h"
#include "db/Opcoes.h"
#include "platform/Aviso.h"
#include "platform/Relogio.h"
#include "service/Logs.h"
#include "service/estado/EstadoCiclo.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace replicorda {

// The head office's trigger.
inline constexpr const char* GatilhoDespertar = "REPLICORDA_DESPERTA";
// The session variable (USER_SESSION) a station sets to "<branch>_<register>" on its server
// attachment: the trigger posts nothing for that branch and register's inserts there.
inline constexpr const char* VariavelDestinoDespertar = "REPLICORDA_DESTINO";

// "REPLICORDA_<branch>_<register>", the event the trigger posts for an entry.
std::string NomeEventoDespertar(std::int32_t filial, std::int32_t caixa);

// The isql scripts for the head-office database: installing the trigger, and removing it.
// Each may run any number of times.
std::string ScriptInstalaDespertar();
std::string ScriptRemoveDespertar();

// `--wakeup-sql [--remove]`: the script on `saida`; nothing for other arguments.
std::optional<int> ComandoScriptDespertar(const std::vector<std::string>& argumentos,
                                          std::ostream& saida);

class Despertador {
public:
    // `pausaSegundos`: the pause while the wake-up is live (0: the wake-up is off);
    // `espalharMs`: a woken cycle starts after a random delay of up to this.
    Despertador(platform::Relogio& relogio, const Logs& logs, std::int32_t pausaSegundos,
                std::int32_t espalharMs);
    ~Despertador();
    Despertador(const Despertador&) = delete;
    Despertador& operator=(const Despertador&) = delete;

    // Once per cycle, on the cycle's open server connection and before its parameter
    // refresh: marks the session (in the same query, through `consulta`) and asks whether the
    // head office holds the trigger; attaches for events (`texto`, `opcoes`: the cycle's
    // server) when it does and none is live, after a loss only once its retry delay has
    // passed. Failures are logged, never passed on: the wake-up is then not live.
    void Verifica(db::Consulta& consulta, std::int32_t filial, std::int32_t caixa,
                  const std::string& texto, const db::OpcoesConexao& opcoes);

    // The pause that ends a cycle: the long one, ended by an event (then, after the random
    // spread, the next cycle), while the wake-up is live; otherwise `segundosIni`. A given
    // `parada` ends either at once.
    void Pausa(std::int32_t segundosIni, const platform::Aviso* parada);

    // The pause a cycle ends with now, in seconds.
    std::int32_t PausaAtual(std::int32_t segundosIni) const;
    // For the status record.
    SituacaoDespertar Situacao() const;

private:
    using Estado = EstadoDespertar;
    void Muda(Estado estado);
    // The event attachment is gone: the INI pause from now on, and a new attachment at the
    // next cycle.
    void Perde(const std::string& motivo);
    bool Perdida() const { return eventos_ && eventos_->Perdida(); }

    platform::Relogio& relogio_;
    const Logs& logs_;
    std::int32_t pausaSegundos_, espalharMs_;
    Estado estado_ = Estado::NaoInstalado;
    // Given by the event attachment (an event, or its loss); taken back when acted on.
    platform::Aviso aviso_;
    std::unique_ptr<db::Eventos> eventos_;
    std::string texto_, nome_;
    db::OpcoesConexao opcoes_;
    std::optional<platform::DataHora> perdidoDesde_;
    std::string motivo_;
    // After a failed attachment: the next is tried from this time on (seconds, SegundosDe),
    // each failure doubling the delay up to a limit.
    std::int64_t proximaTentativa_ = 0;
    std::int64_t atraso_ = 0;
    std::mt19937 sorteio_;
};

} // namespace replicorda
