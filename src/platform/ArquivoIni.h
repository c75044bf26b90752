#pragma once
// INI-format settings files, read and written the way the Windows profile functions do:
// section and key names match without regard to letter case, values come back trimmed
// and without enclosing quotes, and a write changes one line and leaves the rest of the
// file (other keys, sections, comments, line ends, encoding) as it was.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace replicorda::platform {

// A write to the file failed; the text is "Unable to write to <path>".
class ErroEscritaIni : public std::runtime_error {
public:
    explicit ErroEscritaIni(const std::filesystem::path& caminho);
};

class ArquivoIni {
public:
    // The longest value that a read delivers, in characters.
    static constexpr std::size_t TamanhoMaximoValor = 2047;

    virtual ~ArquivoIni() = default;

    // The value (UTF-8) of the key, or `padrao` when the file, section or key is missing.
    virtual std::string LeTexto(std::string_view secao, std::string_view chave,
                                std::string_view padrao) const = 0;
    // Sets the key to `valor`, creating the file, section or key as needed.
    // Throws ErroEscritaIni when the file cannot be written.
    virtual void EscreveTexto(std::string_view secao, std::string_view chave,
                              std::string_view valor) = 0;

    std::int32_t LeInteiro(std::string_view secao, std::string_view chave,
                           std::int32_t padrao) const;
    // Any value other than 0 is true; the default is false (0).
    bool LeBooleano(std::string_view secao, std::string_view chave, bool padrao) const;
    void EscreveInteiro(std::string_view secao, std::string_view chave, std::int32_t valor);
    void EscreveBooleano(std::string_view secao, std::string_view chave, bool valor);
};

// Opens (without reading yet) the INI file at `caminho`; nothing is held open between calls.
std::unique_ptr<ArquivoIni> AbreArquivoIni(const std::filesystem::path& caminho);

} // namespace replicorda::platform
