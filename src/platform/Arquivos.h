#pragma once
// Whole-file reads and writes. Each call opens, does its work and closes: no file is held
// open between calls.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace replicorda::platform {

// An input/output failure; the text names the file and the cause.
class ErroEntradaSaida : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes, or nothing when the file does not exist.
std::optional<std::string> LeArquivo(const std::filesystem::path& caminho);

// Replaces the file's content with `bytes`, creating the file when missing.
void GravaArquivo(const std::filesystem::path& caminho, std::string_view bytes);

// Replaces the file as a whole: the bytes go to a temporary file in the same folder, which
// is flushed to the disk and then renamed over `caminho`, so that a reader sees either the
// old content or the new one, never part of it. With `legivelPorTodos` the file is readable
// by every user whatever the process's umask (on Windows it takes the folder's access list,
// as any new file does). Temporary files that killed writes of `caminho` left are removed
// first (RemoveTemporariosAbandonados).
void GravaArquivoAtomico(const std::filesystem::path& caminho, std::string_view bytes,
                         bool legivelPorTodos = false);

// Removes from the folder of `destino` the temporary files that writes of `destino` killed
// before their rename left behind, and nothing else: "<name>.tmp<pid>" (GravaArquivoAtomico)
// and ".<name>.<pid>.<n>" (the INI file's writer), when process <pid> no longer runs or the
// file is older than IdadeTemporarioAbandonado (the pid may have been given to another
// process since). Failures are ignored: this is housekeeping.
void RemoveTemporariosAbandonados(const std::filesystem::path& destino);
inline constexpr int IdadeTemporarioAbandonado = 10 * 60; // seconds

// Whether `nome` is such a temporary file of `destino`'s name; its pid when it is.
std::optional<unsigned long> PidDeTemporario(const std::string& nome, const std::string& destino);

// Creates a new file readable and writable by its owner only; fails when it exists.
void CriaArquivoPrivado(const std::filesystem::path& caminho, std::string_view bytes);

// Adds `bytes` after the file's last byte, creating the file when missing; what the file
// held before is never rewritten. A new file is readable by its owner and group only
// (where the system has such permissions).
void AcrescentaArquivo(const std::filesystem::path& caminho, std::string_view bytes);

// Moves a file to another name on the same volume (a running executable may be moved so);
// whether it moved.
bool MoveArquivo(const std::filesystem::path& de, const std::filesystem::path& para);

// A file written piece by piece, replacing any file of its name. Conclui() flushes it to
// the disk and closes it, and fails when either fails; an object destroyed without
// Conclui() just closes the file.
class ArquivoGravacao {
public:
    virtual ~ArquivoGravacao() = default;
    virtual void Grava(std::string_view bytes) = 0;
    virtual void Conclui() = 0;
};

std::unique_ptr<ArquivoGravacao> CriaArquivoGravacao(const std::filesystem::path& caminho);

// Makes the renames within a folder durable. Where the system has no such call (Windows,
// whose file system journals its names) it does nothing.
void SincronizaPasta(const std::filesystem::path& pasta);

} // namespace replicorda::platform
