/*
 * Puts a new build under a running executable's name in three steps, each announced to the
 * optional hook: backup, rename, folder flush. The backup comes first and stands alone. A failure
 * between it and the end of the rename takes it back and throws. After the rename a std::exception
 * is no longer thrown but returned as text.
 */
#include "platform/Arquivos.h"
#include "platform/TrocaSistema.h"

namespace replicorda::platform {

std::optional<std::string> TrocaExecutavel(const std::filesystem::path& executavel,
                                           const std::filesystem::path& novo,
                                           const std::filesystem::path& backup,
                                           const std::function<void(EtapaTroca)>& antes) {
    auto etapa = [&](EtapaTroca e) {
        if (antes)
            antes(e);
    };
    const auto pasta =
        executavel.parent_path().empty() ? std::filesystem::path(".") : executavel.parent_path();
    // The backup first, durable before anything else changes.
    etapa(EtapaTroca::Backup);
    troca::GuardaBackup(executavel, backup);
    try {
        SincronizaPasta(pasta);
        // One rename: the executable's name passes from the old build to the new one.
        etapa(EtapaTroca::Substituicao);
        troca::PoeNoLugar(novo, executavel);
    } catch (const std::exception& e) {
        if (auto erro = troca::DesfazBackup(executavel, backup))
            throw ErroEntradaSaida(std::string(e.what()) +
                                   "; and the running build could not be renamed back: " + *erro);
        throw;
    } catch (...) {
        troca::DesfazBackup(executavel, backup);
        throw;
    }
    // The new build already has the name here, so a failed flush must not undo the backup.
    try {
        etapa(EtapaTroca::Pasta);
        SincronizaPasta(pasta);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::nullopt;
}

} // namespace replicorda::platform
