#pragma once
// The system's own steps of the executable's swap, one set per backend. TrocaExecutavel
// (Arquivos.h, in TrocaExecutavel.cpp) runs them in their order with the test hook, and
// undoes the backup when a later step fails: the order and the undoing are written once.

#include <filesystem>
#include <optional>
#include <string>

namespace replicorda::platform::troca {

// The running build gets the name `backup`: as well (Linux: a hard link, or a flushed copy
// where the file system has none) or instead (Windows: a write-through rename). Throws
// ErroEntradaSaida, having changed nothing, when it cannot.
void GuardaBackup(const std::filesystem::path& executavel, const std::filesystem::path& backup);

// The file `novo` takes the executable's name. Throws ErroEntradaSaida when it cannot.
void PoeNoLugar(const std::filesystem::path& novo, const std::filesystem::path& executavel);

// Undoes GuardaBackup after a later step failed; what could not be undone, or nothing.
std::optional<std::string> DesfazBackup(const std::filesystem::path& executavel,
                                        const std::filesystem::path& backup);

} // namespace replicorda::platform::troca
