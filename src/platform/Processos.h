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
    // service's process group), without waiting for it. Whether it was created.
    virtual bool CriaProcesso(const std::string& linhaDeComando) = 0;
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

// The command line that runs `arquivo` with `parametros`: the file (quoted as the
// platform's command line needs), one blank, the parameters.
std::string LinhaDeComando(const std::string& arquivo, const std::string& parametros);

// The restart script of the self-update: its file name in the Temp folder and its lines.
// In the foreground it waits a few seconds, deletes the backup and deletes itself. Under
// the service manager it waits, starts the service, and deletes the backup only once the
// service runs; when the new build does not start, it moves the backup back into the
// executable's place, writes `falha` into `marcaFalha` for the old build to report, and
// starts the service again. Deleting itself is always its last line.
struct ScriptAtualizacao {
    std::filesystem::path executavel, backup, script, marcaFalha;
    std::string falha;
    bool reiniciaServico = false;
};
const char* NomeScriptAtualizacao();
std::vector<std::string> LinhasScriptAtualizacao(const ScriptAtualizacao& dados);
// The script's bytes as the platform's command interpreter reads them.
std::string TextoScript(const std::vector<std::string>& linhas);

} // namespace replicorda::platform
