#pragma once
// The activity log and the error log: one file per day each, in month folders below the
// executable's folder. Every call opens the day's file, appends its entry and closes it.

#include "platform/Maquina.h"
#include "platform/Relogio.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace replicorda {

// The Portuguese name of the date's month ("Janeiro" .. "Dezembro").
std::string NomeMes(const platform::DataHora& data);

class Logs {
public:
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

    // Hears of every error entry before it is written (and also when nothing is written).
    using Observador = std::function<void(std::string_view local, std::string_view mensagem)>;
    void DefineObservador(Observador observador) { observador_ = std::move(observador); }
    // From now on no log file is written or created; the observer still hears of errors.
    void Silencia() { silenciado_ = true; }

private:
    std::filesystem::path PastaLog(const platform::DataHora& data) const;
    std::filesystem::path ArquivoDoDia(const char* subpasta, const platform::DataHora& data) const;

    const platform::Maquina& maquina_;
    const platform::Relogio& relogio_;
    bool logAtividades_ = false;
    Observador observador_;
    bool silenciado_ = false;
};

} // namespace replicorda
