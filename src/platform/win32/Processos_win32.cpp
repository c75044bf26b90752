#include "platform/Codificacao.h"
#include "platform/Processos.h"
#include "platform/win32/Win32.h"

#include <cstdlib>
#include <psapi.h>

namespace replicorda::platform {
namespace {

class ProcessosWin32 final : public Processos {
public:
    explicit ProcessosWin32(ModoExecucao modo) : modo_(modo) {}

    // The command line alone names what runs; the new process has its own process group,
    // inherits no handle, and is not waited for.
    bool CriaProcesso(const std::string& linhaDeComando) override {
        std::wstring linha = win32::Largo(linhaDeComando);
        STARTUPINFOW inicio{};
        inicio.cb = sizeof inicio;
        PROCESS_INFORMATION processo{};
        if (!::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE,
                              CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                              &inicio, &processo))
            return false;
        win32::Handle(processo.hProcess).Fecha();
        win32::Handle(processo.hThread).Fecha();
        return true;
    }

    [[noreturn]] void Encerra(int codigo) override {
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(codigo));
        std::_Exit(codigo);
    }

    std::int64_t MemoriaResidente() override {
        PROCESS_MEMORY_COUNTERS contadores{};
        contadores.cb = sizeof contadores;
        if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &contadores, sizeof contadores))
            return 0;
        return static_cast<std::int64_t>(contadores.WorkingSetSize);
    }

    // Under the service manager the process ends without reporting a stop, so the failure
    // actions the installer set start the service again; in the foreground the same command
    // line runs as a new process before this one ends.
    [[noreturn]] void Reinicia() override {
        if (modo_ == ModoExecucao::Console) {
            std::wstring linha = ::GetCommandLineW();
            STARTUPINFOW inicio{};
            inicio.cb = sizeof inicio;
            PROCESS_INFORMATION processo{};
            if (::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &inicio, &processo)) {
                win32::Handle(processo.hProcess).Fecha();
                win32::Handle(processo.hThread).Fecha();
                Encerra(0);
            }
        }
        Encerra(CodigoReinicio);
    }

private:
    ModoExecucao modo_;
};

} // namespace

std::unique_ptr<Processos> CriaProcessos(ModoExecucao modo) {
    return std::make_unique<ProcessosWin32>(modo);
}

// The file is always quoted: a blank would end its name, and the command interpreter that
// runs a script would take "&", "^" and the like in a folder's name for its own.
std::string LinhaDeComando(const std::string& arquivo, const std::string& parametros) {
    return "\"" + arquivo + "\" " + parametros;
}

const char* NomeScriptAtualizacao() {
    return "AtuRepli.bat";
}

// The command interpreter reads the script in the ANSI code page, lines ending in CR LF.
std::string TextoScript(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const auto& linha : linhas)
        texto += linha + "\r\n";
    return ParaPaginaSistema(texto);
}

// PING's four echo requests to the local host take the few seconds the service process
// needs to end before its backup is moved or deleted.
// The command interpreter reads a script line by line from its file, so a script that has
// deleted itself runs no further line ("The batch file cannot be found"): deleting itself
// is the last line. NET START waits for the service to report that it runs, and fails
// (ERRORLEVEL 1 or more) when the service manager reports that the start failed.
std::vector<std::string> LinhasScriptAtualizacao(const ScriptAtualizacao& d) {
    const std::string backup = "\"" + TextoDeCaminho(d.backup) + "\"";
    const std::string apagaBackup = "DEL /S " + backup;
    const std::string apagaScript = "DEL /S \"" + TextoDeCaminho(d.script) + "\"";
    if (!d.reiniciaServico)
        return {"@ECHO OFF", "PING 127.0.0.1", apagaBackup, apagaScript, "EXIT /B 0"};
    return {"@ECHO OFF",
            "PING 127.0.0.1",
            "NET START tavreplicorda",
            "IF ERRORLEVEL 1 GOTO VOLTA",
            apagaBackup,
            "GOTO FIM",
            ":VOLTA",
            "NET STOP tavreplicorda",
            "MOVE /Y " + backup + " \"" + TextoDeCaminho(d.executavel) + "\"",
            ">\"" + TextoDeCaminho(d.marcaFalha) + "\" ECHO " + d.falha,
            "NET START tavreplicorda",
            ":FIM",
            apagaScript};
}

} // namespace replicorda::platform
