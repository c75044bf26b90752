#pragma once
// Facts about the machine and the running process.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace replicorda::platform {

class Maquina {
public:
    virtual ~Maquina() = default;
    // The computer's own name (UTF-8), or nothing when the system cannot tell it.
    virtual std::optional<std::string> NomeComputador() const = 0;
    // Full path of the running executable, taken from the process itself (never from
    // the working directory or argv[0]).
    virtual std::filesystem::path CaminhoExecutavel() const = 0;

    std::filesystem::path PastaExecutavel() const { return CaminhoExecutavel().parent_path(); }
};

std::unique_ptr<Maquina> CriaMaquinaSistema();

} // namespace replicorda::platform
