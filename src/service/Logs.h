#pragma once
// The activity log and the error log: one file per day each, in month folders below the
// executable's folder. Every call opens the day's file, appends its entry and closes it.
// A queue entry that keeps failing with the same text is written to the error log once a
// day (and again when its text changes); an opt-in retention deletes old day files. With a
// system journal, every entry written also goes there: errors at priority err with the
// location and the queue entry's code, branch, register and table as fields, activity
// lines at info while the activity switch is on. While a holder is set (Retencao), what
// would be written goes into it instead, each line made when it is asked for.

#include "platform/Diario.h"
#include "platform/Maquina.h"
#include "platform/Relogio.h"
#include "service/LinhasRetidas.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace replicorda {

// The Portuguese name of the date's month ("Janeiro" .. "Dezembro").
std::string NomeMes(const platform::DataHora& data);

// A queue entry, as the error log tells the failures of one entry from another's.
struct ChaveEntrada {
    std::int32_t codigo = 0;
    std::int32_t filial = 0;
    std::int32_t caixa = 0;
    auto operator<=>(const ChaveEntrada&) const = default;
};

class Logs {
public:
    // The most failing entries remembered at once; beyond it, new ones are written at
    // every failure.
    static constexpr std::size_t MaximoEntradasLembradas = 100000;

    // The activity switch starts off.
    Logs(const platform::Maquina& maquina, const platform::Relogio& relogio)
        : maquina_(maquina), relogio_(relogio) {}

    // The activity switch: while off, GravaAtividade writes nothing.
    bool LogAtividades() const { return logAtividades_; }
    void DefineLogAtividades(bool ligado) { logAtividades_ = ligado; }

    // <executable folder>/log/<month>/Replicorda/, created level by level when missing.
    std::filesystem::path PastaLog() const;

    // One activity line; false, touching nothing, while the switch is off.
    bool GravaAtividade(std::string_view mensagem) const;

    // One error entry: time stamp and location, message, detail when not empty, empty line.
    bool GravaErro(std::string_view local, std::string_view mensagem,
                   std::string_view detalhe) const;

    // While one is alive, the error entries written are those of one queue entry: a
    // failure with the same location, message and detail as the entry's last one written
    // to today's file is not written again (the observer still hears of it). An entry that
    // ends without a failure is forgotten; so is, at the first failure of a new day, every
    // entry that has not failed that day. Held in memory only: after a restart each
    // failing entry is written once more.
    class EntradaFila {
    public:
        // `tabela`: the entry's table, a field of its journal entries.
        EntradaFila(const Logs& logs, ChaveEntrada chave, std::string_view tabela = {});
        ~EntradaFila();
        EntradaFila(const EntradaFila&) = delete;
        EntradaFila& operator=(const EntradaFila&) = delete;

        // The entry's outcome is decided later, under another EntradaFila of the same
        // entry: ending this one without a failure does not forget the entry.
        void Adia() { adiada_ = true; }

    private:
        const Logs& logs_;
        bool adiada_ = false;
        // The entry this one interrupted (the block's deletions are settled while the entry
        // that ended the block is still open): restored when this one ends.
        std::optional<ChaveEntrada> entradaAnterior_;
        std::string tabelaAnterior_;
        bool falhouAnterior_;
    };

    // While one lives, the lines and error entries go into `linhas` instead of the files
    // and the journal; the holder set before it is restored when it ends.
    class Retencao {
    public:
        Retencao(const Logs& logs, LinhasRetidas& linhas);
        ~Retencao();
        Retencao(const Retencao&) = delete;
        Retencao& operator=(const Retencao&) = delete;

    private:
        const Logs& logs_;
        LinhasRetidas* anterior_;
    };

    // How many entries are remembered as already written today (for tests and limits).
    std::size_t EntradasLembradas() const { return lembradas_.size(); }

    // Deletes the day files of both logs older than `dias` days before today, once a day
    // (the first call of each day does the work, later ones that day return at once); 0
    // deletes nothing. Only files named as day files ("dd-mm-yyyy.txt", a valid date of
    // the folder's month) in our own folders (log/<month>/Replicorda/Atividade and Erros)
    // are deleted; any other file or folder, and every folder, stays. A file that cannot
    // be deleted is named in one error entry. Never throws.
    void ApagaDiasAntigos(int dias) const;

    // Hears of every error entry before it is written (and also when nothing is written).
    using Observador = std::function<void(std::string_view local, std::string_view mensagem)>;
    void DefineObservador(Observador observador) { observador_ = std::move(observador); }
    // The system journal that receives the entries too (nothing: none); it must outlive
    // the logs' use.
    void DefineDiario(platform::Diario* diario) { diario_ = diario; }
    // From now on no log file is written or created; the observer still hears of errors.
    void Silencia() { silenciado_ = true; }

private:
    std::filesystem::path PastaLog(const platform::DataHora& data) const;
    std::filesystem::path ArquivoDoDia(const char* subpasta, const platform::DataHora& data) const;
    // Writes it now, or holds it while a Retencao lives.
    void Escreve(LinhaLog linha) const;

    struct Lembranca {
        int dia = 0;            // yyyymmdd of the day file it was written to
        std::size_t resumo = 0; // of location, message and detail
    };

    const platform::Maquina& maquina_;
    const platform::Relogio& relogio_;
    bool logAtividades_ = false;
    Observador observador_;
    platform::Diario* diario_ = nullptr;
    bool silenciado_ = false;
    // What was written of each failing entry: what the logs remember of their own output,
    // not a setting, hence kept by the const writers.
    mutable std::map<ChaveEntrada, Lembranca> lembradas_;
    mutable std::optional<ChaveEntrada> entradaAtual_;
    mutable std::string tabelaAtual_;
    mutable bool entradaFalhou_ = false;
    mutable int diaLembrado_ = 0;
    mutable int diaLimpeza_ = 0;
    // Where the output goes while a Retencao lives: a way of writing, not a setting.
    mutable LinhasRetidas* retidas_ = nullptr;
};

} // namespace replicorda
