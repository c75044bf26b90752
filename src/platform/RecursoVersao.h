#pragma once
// The file version that an executable carries in its version resource.

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace replicorda::platform {

struct NumerosVersao {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;
};

class ErroVersao : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the four numbers from the file on disk (never from the running process, so that
// another executable's version can be read too). Throws ErroVersao when the file cannot
// be read or carries no version information.
NumerosVersao LeVersaoArquivo(const std::filesystem::path& caminho);

} // namespace replicorda::platform
