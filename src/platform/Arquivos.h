#pragma once
// Whole-file reads and writes. Each call opens, does its work and closes: no file is held
// open between calls.

#include <filesystem>
#include <functional>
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

// Whom the file written by GravaArquivoAtomico lets in. On Windows a new file takes the
// folder's access list whatever is asked.
enum class AcessoSubstituto {
    DaCriacao,       // as any new file of the process (its umask applies)
    LegivelPorTodos, // readable by every user whatever the process's umask
    DoAnterior,      // the owner (where the process may give it) and mode of the file replaced
};

// Replaces the file as a whole: the bytes go to a temporary file in the same folder, which
// is flushed to the disk and then renamed over `caminho`, so that a reader sees either the
// old content or the new one, never part of it. Temporary files that killed writes of
// `caminho` left are removed first (RemoveTemporariosAbandonados).
void GravaArquivoAtomico(const std::filesystem::path& caminho, std::string_view bytes,
                         AcessoSubstituto acesso = AcessoSubstituto::DaCriacao);

// Removes from the folder of `destino` the temporary files that writes of `destino` killed
// before their rename left behind, and nothing else: "<name>.tmp<pid>" (GravaArquivoAtomico
// on Windows; on Linux in earlier builds) and ".<name>.<pid>.<n>" (GravaArquivoAtomico on
// Linux), when process <pid> no longer runs or the file is older than
// IdadeTemporarioAbandonado (the pid may have been given to another process since). Failures are
// ignored: this is housekeeping.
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

// The steps of TrocaExecutavel, in their order.
enum class EtapaTroca {
    Backup,       // the running build gets its backup name as well
    Substituicao, // the new build takes the executable's name
    Pasta,        // the folder's names are flushed to the disk
};

// Puts the file `novo` (same volume) in the place of the executable `executavel`, which
// may be running, and keeps the build it replaces as `backup` (a name no file bears).
// Linux: the backup is a hard link (a flushed copy where the file system has none), then
// one rename(2) puts `novo` over the executable, then the folder is flushed: at every
// moment, a crash or a power cut included, the executable's path holds the old build or
// the new one. Windows, which cannot rename over a running image: the running build is
// renamed to `backup` and `novo` to the executable's name, each write-through, the same
// order as ReplaceFileW; between the two renames the path is empty. Throws
// ErroEntradaSaida when the new build did not take the executable's place; then the old
// build is at the executable's path again, no backup is left and `novo` stays where it
// was. Returns what could not be done after the new build was in place (the folder's
// flush), or nothing. `antes`, when given, runs before each step; an exception from it
// fails that step as the system's own failure would (tests fail or interrupt the swap so).
std::optional<std::string> TrocaExecutavel(const std::filesystem::path& executavel,
                                           const std::filesystem::path& novo,
                                           const std::filesystem::path& backup,
                                           const std::function<void(EtapaTroca)>& antes = {});

// Makes the renames within a folder durable. Where the system has no such call (Windows,
// whose file system journals its names) it does nothing.
void SincronizaPasta(const std::filesystem::path& pasta);

} // namespace replicorda::platform
