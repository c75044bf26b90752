#pragma once
// Starting a process that outlives this one, and ending this process at once: what the
// self-update needs to hand over to its restart script. Also this process's resident
// memory, and a fresh start of it when it has grown too much.

#include "platform/ModoExecucao.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace replicorda::platform {

class Processos {
public:
    virtual ~Processos() = default;
    // Starts the command line as a process of its own (its own session, outside the
    // service's process group), in the folder `pasta` (empty: this process's current
    // one), without waiting for it. Whether it was created.
    virtual bool CriaProcesso(const std::string& linhaDeComando,
                              const std::filesystem::path& pasta) = 0;
    // Ends the whole process at once, without unwinding.
    [[noreturn]] virtual void Encerra(int codigo) = 0;
    // This process's resident memory in bytes; 0 when it cannot be read.
    virtual std::int64_t MemoriaResidente() = 0;
    // A fresh process in place of this one, with nothing carried over. Under the service
    // manager this process ends with CodigoReinicio and the manager starts the service
    // again; in the foreground, where nothing would, the program runs again in its place
    // with the same arguments.
    [[noreturn]] virtual void Reinicia() = 0;
};

// The exit code of a planned restart under the service manager (EX_TEMPFAIL).
inline constexpr int CodigoReinicio = 75;

std::unique_ptr<Processos> CriaProcessos(ModoExecucao modo);

// Whether a process with this id runs now (one this process may not inspect counts as
// running).
bool ProcessoExiste(unsigned long pid);

// The command line that runs `arquivo` with `parametros`: the file (quoted as the
// platform's command line needs), one blank, the parameters.
std::string LinhaDeComando(const std::string& arquivo, const std::string& parametros);

// The restart script of the self-update: its file name in the Temp folder and its lines.
// It waits a few seconds for this process to end, deletes `prova`, then runs the new build:
// under the service manager it starts the service; otherwise it runs the build once in the
// foreground's one-cycle mode. The new build proves itself by writing its version text
// `versao` to `prova` at the end of a cycle that reached both databases. The script waits
// for that proof at most `esperaSegundos` (less when the build has already ended), keeping
// the backup until then. With the proof it deletes the backup. Without it, it stops the
// service, moves the backup back into the executable's place, writes `falha` into
// `marcaFalha` for the old build to report, and starts the service again (the old build).
// Deleting itself is always its last line. On Windows the script runs in its own folder
// and names every file relative to it, so that no part of the folder's path is ever read
// as script text (cmd expands "%" and reads the OEM code page).
struct ScriptAtualizacao {
    std::filesystem::path executavel, backup, script, marcaFalha, prova;
    std::string versao;
    std::string falha;
    int esperaSegundos = 120;
    bool reiniciaServico = false;
};
const char* NomeScriptAtualizacao();
std::vector<std::string> LinhasScriptAtualizacao(const ScriptAtualizacao& dados);
// The script's bytes as the platform's command interpreter reads them.
std::string TextoScript(const std::vector<std::string>& linhas);

} // namespace replicorda::platform
