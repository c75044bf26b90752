#pragma once
// What kind of executable a file is, and the file version it carries, read from the file's
// own bytes on any platform: an ELF file's ".file_version" section (Linux builds) or a PE
// file's version resource (Windows builds). The publisher's signing tool reads builds of
// either platform with it; a station checks a download's kind with it.

#include "platform/RecursoVersao.h"

#include <cstdint>
#include <filesystem>

namespace replicorda::platform {

// Values as stored in the update header; never renumber them.
enum class PlataformaExecutavel : std::uint16_t {
    Desconhecida = 0,
    LinuxX86_64 = 1,   // ELF, 64-bit, little-endian, x86-64, executable or PIE
    WindowsX86_64 = 2, // PE32+, x86-64, an executable image that is not a DLL
};

// "Linux x86-64", "Windows x86-64", "unknown".
const char* NomePlataforma(PlataformaExecutavel plataforma);

// The kind of executable this build runs as (the platform backend tells).
PlataformaExecutavel PlataformaPropria();

// The kind of the file at `caminho`; Desconhecida for anything else, a missing file
// included.
PlataformaExecutavel PlataformaDoArquivo(const std::filesystem::path& caminho);

// The file version embedded in an executable of a known kind. Throws ErroVersao when the
// file is of no known kind or carries no version.
NumerosVersao VersaoEmbutida(const std::filesystem::path& caminho);

} // namespace replicorda::platform
