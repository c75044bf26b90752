#pragma once
// The service object: the one instance of TTavReplicorda owns the database objects, the
// values that the cycle keeps, the platform services it runs on and the logs. Routines
// outside the class get what they use as a ContextoCiclo, which the object hands them; it
// offers no process-wide access to itself.

#include "platform/Maquina.h"
#include "platform/Processos.h"
#include "platform/Relogio.h"
#include "service/CacheCiclo.h"
#include "service/Configuracao.h"
#include "service/ContextoCiclo.h"
#include "service/Despertar.h"
#include "service/Logs.h"
#include "service/ModuloDados.h"
#include "service/estado/EstadoCiclo.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace replicorda {

namespace platform {
class ControladorServico;
}

// The database objects are the object's own: its users reach them through Dados().
class TTavReplicorda : private ModuloDados {
public:
    struct Plataforma {
        std::unique_ptr<platform::Maquina> maquina;
        std::unique_ptr<platform::Relogio> relogio;
        // Defaults to the foreground's when not given.
        std::unique_ptr<platform::Processos> processos = nullptr;
        // Run by the service manager: the restart script starts the service again.
        bool sobGerenciador = false;
    };

    // Creating the object does nothing else; only one may exist at a time.
    explicit TTavReplicorda(Plataforma plataforma,
                            const Configuracao& configuracao = Configuracao());
    virtual ~TTavReplicorda();

    // Connection settings (SYSEMP.DAT beside the executable, read afresh every time).
    // The PDV connection string; also reads and writes back the activity-log switch.
    std::string PegaDadosPDV();
    // The server connection string; also fetches the server password from the vault.
    std::string PegaDadosServidor();

    // Register identity and session registration.
    std::int32_t PegaMeuCaixa();
    void RegistraAplicacaoPDV();
    std::string PegaUsuario(const std::string& serie);
    void IniciaVariaveis(std::int32_t caixa);

    // Export queue.
    bool ExistemPendentes(const std::string& caixaText);
    void GeraParametros(const std::string& caixaText, std::int32_t filial);
    // Whether the server's PARAMETROS table has rows.
    bool ExistemParametros();

    // Opens both connections as a cycle does: SYSEMP.DAT and the vault give the server's
    // address and password (PegaDadosServidor), SYSEMP.DAT the PDV's; the PDV connection
    // opens and TRPDV starts, then the server connection. `lerInterruptor`: the PDV's
    // address comes through PegaDadosPDV, which also reads and writes back the
    // activity-log switch. `falhou` hears of an opening that failed (`servidor`: the
    // server's) and may throw; whether the server connection opened.
    using FalhaConexao = std::function<void(bool servidor, const std::exception& erro)>;
    bool AbreConexoes(bool lerInterruptor, const FalhaConexao& falhou);

    const Configuracao& Configuracoes() const { return configuracao_; }
    TTavReplicorda(const TTavReplicorda&) = delete;
    TTavReplicorda& operator=(const TTavReplicorda&) = delete;

    // The execute handler: the host runs it on its worker thread.
    void ServiceExecute() { LacoPrincipal(); }

    // Start-up, then the main loop: at the top of each pass the waiting control requests
    // are handled; a stop or shutdown ends the loop, otherwise one cycle runs. A stop
    // posted meanwhile cuts the start delay, the pause and the one-minute wait short and
    // ends a batch at its next entry, so the loop's top comes soon.
    void LacoPrincipal();

    // Start-up and a single cycle without its final pause.
    void ExecutaUmaVez();

    // Between two cycles: when the resident memory has grown by more than
    // REPLICORDA_LIMITE_CRESCIMENTO_MIB since the end of the first cycle, says why in the
    // status record and the activity log and starts the process afresh
    // (the process launcher's Reinicia, which does not return).
    void ReiniciaSeCresceu();

    // The host's controller that the main loop asks for requests.
    void DefineControlador(platform::ControladorServico& controlador) {
        controlador_ = &controlador;
    }
    // Whether a stop or shutdown was posted (never without a controller).
    bool ParadaSolicitada() const;
    // Waits through the clock; a stop posted before or during the wait cuts it short.
    void Espera(std::uint32_t milissegundos);

    // Station name, station INI file (start delay and pause, written back), start delay,
    // version texts.
    void Inicia();

    std::filesystem::path ArquivoEstacao() const;

    const Logs& Log() const { return logs_; }
    // The wake-up by the head office.
    const Despertador& Despertar() const { return despertador_; }
    const platform::Maquina& Maquina() const { return *plataforma_.maquina; }
    platform::Relogio& Relogio() { return *plataforma_.relogio; }

    // What the routines outside the class work on: the database objects, the cache, the
    // logs, the collector, the values the cycle keeps (station, register, branch,
    // versions, pause) and what the self-update remembers.
    ContextoCiclo& Contexto() { return contexto_; }
    // The connections, transactions, statements and queries.
    ModuloDados& Dados() { return *this; }

    // Cycles run since start-up.
    int CiclosExecutados() const { return ciclos_; }

    // What the current cycle did so far, for the status record.
    ColetorCiclo& Coletor() { return coletor_; }
    // <STATION>.status.json beside the executable.
    std::filesystem::path ArquivoStatus() const;
    // Writes the status record of the cycle that ends now, once per cycle. A record that
    // cannot be written is an error-log entry; the cycle goes on as it would.
    void GravaStatus(ResultadoCiclo resultado, const std::string& falha = "") noexcept;
    // The record the last cycle left, if it can be read.
    std::optional<EstadoCiclo> EstadoAnterior() const;
    // No log file is written from now on (a dry run leaves no trace).
    void SilenciaLogs() { logs_.Silencia(); }
    // The activity-log switch, held by the logs; off when the service object is created.
    bool LogAtividades() const { return logs_.LogAtividades(); }
    void DefineLogAtividades(bool ligado) { logs_.DefineLogAtividades(ligado); }
    // The system journal that receives the log entries too.
    void DefineDiario(platform::Diario& diario) { logs_.DefineDiario(&diario); }

private:
    // A session procedure call of its own in TRIniciavel: committed, or logged and rolled back.
    void ChamadaIniciavel(const std::string& texto);

protected:
    // The steps of one cycle (tests of the main loop replace them).
    virtual void Sincroniza(bool pausar);

private:
    // One synchronisation cycle; ends with the pause when `pausar`.
    void Ciclo(bool pausar);
    // The batch: every pending entry of the register, in queue order. False when a stop
    // ended it before the end of the queue.
    bool Lote();
    // What a commit block does: the product hash stamped after product changes, the PDV
    // changes committed, then the deletions of their queue entries (retaining). The PDV
    // transaction starts again, without waiting on locks when `semEspera`.
    void ConfirmaBloco(bool semEspera);
    // The platform with its defaults filled in.
    static Plataforma Completa(Plataforma plataforma);
    // Closes both connections as the end of a cycle does.
    void FechaConexoes();
    // When a failure leaves the cycle: the PDV changes are made durable first, and the
    // queue deletions only when they were.
    void ProtegeFila() noexcept;

    platform::ControladorServico* controlador_ = nullptr;
    int ciclos_ = 0;
    // Resident memory at the end of the first cycle; 0 until then.
    std::int64_t memoriaBase_ = 0;
    Configuracao configuracao_;
    Plataforma plataforma_;
    Logs logs_;
    ColetorCiclo coletor_;
    Despertador despertador_;
    // Declared after the base's connections: its statements go first.
    CacheCiclo cache_;
    CamposCiclo campos_;
    MemoriaAtualizacao atualizacao_;
    ContextoCiclo contexto_;
};

inline constexpr const char* SecaoReplicorda = "Replicorda";
inline constexpr const char* ChaveAtraso = "Segundos Atrazo";
inline constexpr const char* ChavePausa = "Segundos Aguardar Após Leitura";
inline constexpr const char* ChaveLogAtividades = "Log Atividades";

} // namespace replicorda
