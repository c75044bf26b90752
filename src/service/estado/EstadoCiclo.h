#pragma once
// The status record of a station: what its last cycle did, which queue entries keep
// failing and since when, and what the update check found. The cycle feeds a collector
// (ColetorCiclo) as it goes; at the end of the cycle, or when a failure ends it, the record
// is written as JSON beside the executable (<STATION>.status.json), replacing the previous
// one as a whole. It never holds a password. Times are the station's local time, as the
// service's clock gives it.

#include "platform/Relogio.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace replicorda {

// Bounds of the record: a failing entry's clause and error text, the failure's text.
inline constexpr std::size_t TextoMaximoRegistro = 1024;
// Failing entries listed in full.
inline constexpr std::size_t EntradasMaximoRegistro = 100;

// `texto` when it has at most `maximo` bytes; otherwise its first bytes up to a character's
// boundary and the mark " [cut: N bytes in all]".
std::string CortaTexto(std::string texto, std::size_t maximo = TextoMaximoRegistro);

// The alert thresholds of the status check, in seconds.
struct LimitesAlerta {
    std::int64_t falhaSegundos = 3600;      // an entry failing for longer: WARNING
    std::int64_t pendenteSegundos = 900;    // the oldest pending entry older: WARNING
    std::int64_t semCicloSegundos = 600;    // no cycle ended for longer: CRITICAL
    std::int64_t semServidorSegundos = 900; // cycles not reaching the server longer: WARNING
};

enum class ResultadoCiclo {
    Concluido,   // "completed": every pending entry was tried
    SemServidor, // "waited_without_server": the one-minute wait without the server
    Falha,       // "failed": a failure ended the cycle (and the service)
    Atualizado,  // "update_installed": a newer executable was installed; the service restarts
    Parado,      // "stopped": a stop ended the batch early; the rest stays queued
};

enum class EstadoAtualizacao {
    Nenhuma,   // "none": nothing newer on the server
    Instalada, // "installed"
    Recusada,  // "refused": a newer version is stored but was not installed
};

// What the update check of the cycle found.
struct VerificacaoAtualizacao {
    EstadoAtualizacao resultado = EstadoAtualizacao::Nenhuma;
    std::string versao; // the stored version, when one was installed or refused
    std::string motivo; // why it was refused
};

// The wake-up by the head office (Despertar.h) as a cycle left it.
enum class EstadoDespertar {
    Ativo,        // "live": an event ends the long pause
    Desligado,    // "off": REPLICORDA_PAUSA_DESPERTAR is 0
    NaoInstalado, // "not_installed": the head office does not hold the trigger
    Perdido,      // "lost": the event attachment was lost or cannot be made
};

struct SituacaoDespertar {
    EstadoDespertar estado = EstadoDespertar::NaoInstalado;
    std::optional<platform::DataHora> perdidoDesde; // when lost
    std::string motivo;                             // the client's text of the loss
    std::int32_t pausaSegundos = 0;                 // the pause while live
};

// A queue entry that failed to apply.
struct EntradaComFalha {
    std::int32_t codigo = 0;
    std::int32_t filial = 0;
    std::int32_t caixa = 0;
    std::string tabela, operacao, clausula;
    std::string erro; // the database's own text
    platform::DataHora primeiraFalha, ultimaFalha;
};

struct EstadoCiclo {
    std::string versao, estacao;
    std::int32_t caixa = 0, filial = 0;
    platform::DataHora inicio, fim;
    ResultadoCiclo resultado = ResultadoCiclo::Concluido;
    std::string falha; // the failure's text when one ended the cycle
    int pendentes = 0, aplicadas = 0, falhas = 0;
    std::vector<EntradaComFalha> entradasComFalha; // at most EntradasMaximoRegistro
    int totalComFalha = 0;                         // failing entries known, listed or not
    VerificacaoAtualizacao atualizacao;
    bool hashCarimbado = false; // the product hash was stamped in this cycle
    // The start of the first of the cycles in a row, up to this one, that did not reach the
    // server; nothing when this one did.
    std::optional<platform::DataHora> semServidorDesde;
    // The thresholds the service runs with, for a check that cannot read its settings.
    std::optional<LimitesAlerta> limites;
    // The last planned restart of the process, kept from record to record: when, and why.
    std::optional<platform::DataHora> reinicioEm;
    std::string reinicioMotivo;
    // Nothing in the records of builds without the wake-up.
    std::optional<SituacaoDespertar> despertar;
};

// The record could not be read back: not JSON, or not the record's shape.
class ErroEstado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The record's own names of an outcome and of a wake-up state ("completed", "live", ...).
std::string NomeNoRegistro(ResultadoCiclo resultado);
std::string NomeNoRegistro(EstadoDespertar estado);

std::string EstadoParaJson(const EstadoCiclo& estado);
EstadoCiclo EstadoDeJson(std::string_view json);

// The record's file: "<STATION>.status.json" in `pasta`.
std::filesystem::path ArquivoEstado(const std::filesystem::path& pasta, const std::string& estacao);
// Nothing when the file does not exist; ErroEstado when it cannot be read or parsed.
std::optional<EstadoCiclo> LeEstado(const std::filesystem::path& arquivo);
// Writes the record atomically (temporary file, flushed, renamed).
void GravaEstado(const std::filesystem::path& arquivo, const EstadoCiclo& estado);

// "2019-03-15T09:05:07", and back (also with a blank instead of the "T").
std::string TextoDataHora(const platform::DataHora& data);
std::optional<platform::DataHora> LeDataHora(std::string_view texto);
// Seconds from a fixed origin, for differences between two local times.
std::int64_t SegundosDe(const platform::DataHora& data);

// What one cycle did, fed by the cycle step by step.
class ColetorCiclo {
public:
    explicit ColetorCiclo(const platform::Relogio& relogio) : relogio_(relogio) {}

    // A new cycle starts: everything of the previous one is forgotten. `anterior` is the last
    // cycle's record: of the entries tried now, only those it lists as failed are remembered
    // (for Encerra), so that memory does not grow with the queue.
    void Inicia(const std::optional<EstadoCiclo>& anterior = std::nullopt);
    // The number of entries the cycle found pending.
    void Pendentes(int quantidade);
    // One queue entry is being applied; an error heard until FimEntrada is its failure.
    void InicioEntrada(std::int32_t codigo, std::int32_t filial, std::int32_t caixa,
                       std::string tabela, std::string operacao, std::string clausula);
    // An error entry of the logs (their observer).
    void Erro(std::string_view local, std::string_view mensagem);
    // `adiada`: the entry was put off by AdiaEntrada and is closed now, started again.
    void FimEntrada(bool aplicada, bool adiada = false);
    // The current entry's outcome is known only later (its queue deletion goes with its
    // block's): it counts as done for the progress now, and is closed by FimEntrada with
    // `adiada` once it is known.
    void AdiaEntrada();
    // The text of the last error heard while the current or last entry ran.
    const std::string& ErroDaEntrada() const { return erroEntrada_; }
    // The update check did not install the stored build `versao`, for `motivo`.
    void RecusaAtualizacao(const std::string& versao, const std::string& motivo);
    void AtualizacaoInstalada(const std::string& versao);
    void HashCarimbado() { hashCarimbado_ = true; }
    // The cycle's own connection to the server opened.
    void ServidorAlcancado() { servidorAlcancado_ = true; }

    // Receives (entries done, entries pending) after every entry.
    void DefineProgresso(std::function<void(int, int)> progresso) {
        progresso_ = std::move(progresso);
    }

    // Whether the record of this cycle was written already.
    bool Encerrado() const { return encerrado_; }
    // The record of the cycle that ends now. A failing entry keeps the first-failed time
    // `anterior` gave it; when the cycle did not get through its batch, the entries that
    // failed before and were not tried again stay listed as they were. Beyond
    // EntradasMaximoRegistro entries, those failing for longest are kept.
    EstadoCiclo Encerra(ResultadoCiclo resultado, const std::string& falha,
                        const std::optional<EstadoCiclo>& anterior);

private:
    const platform::Relogio& relogio_;
    platform::DataHora inicio_;
    int pendentes_ = 0, aplicadas_ = 0, falhas_ = 0, adiadas_ = 0;
    std::vector<EntradaComFalha> entradas_;
    std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t>> falhasAnteriores_;
    std::vector<EntradaComFalha> tentadas_; // the previous failures tried again in this cycle
    std::optional<EntradaComFalha> atual_;
    std::string erroEntrada_;
    VerificacaoAtualizacao atualizacao_;
    bool hashCarimbado_ = false;
    bool servidorAlcancado_ = false;
    bool encerrado_ = false;
    std::function<void(int, int)> progresso_;
};

} // namespace replicorda
