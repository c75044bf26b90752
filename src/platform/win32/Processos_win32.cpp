#include "platform/Codificacao.h"
#include "platform/Processos.h"
#include "platform/win32/Servico_win32.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <psapi.h>

namespace replicorda::platform {
namespace {

class ProcessosWin32 final : public Processos {
public:
    explicit ProcessosWin32(ModoExecucao modo) : modo_(modo) {}

    // The command line alone names what runs; the new process has its own process group,
    // inherits no handle, and is not waited for.
    bool CriaProcesso(const std::string& linhaDeComando,
                      const std::filesystem::path& pasta) override {
        std::wstring linha = win32::Largo(linhaDeComando);
        STARTUPINFOW inicio{};
        inicio.cb = sizeof inicio;
        PROCESS_INFORMATION processo{};
        if (!::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE,
                              CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr,
                              pasta.empty() ? nullptr : pasta.c_str(), &inicio, &processo))
            return false;
        win32::Handle(processo.hProcess).Fecha();
        win32::Handle(processo.hThread).Fecha();
        return true;
    }

    [[noreturn]] void Encerra(int codigo) override {
        // The service manager hears a stop, with an error only when there is one.
        win32::ReportaFimDoProcesso(codigo);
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

bool ProcessoExiste(unsigned long pid) {
    if (pid == 0)
        return false;
    win32::Handle processo(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!processo.Get())
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD codigo = 0;
    return !::GetExitCodeProcess(processo.Get(), &codigo) || codigo == STILL_ACTIVE;
}

std::unique_ptr<Processos> CriaProcessos(ModoExecucao modo) {
    return std::make_unique<ProcessosWin32>(modo);
}

// A script runs through the command interpreter, told explicitly how to read its line:
// /S keeps every quote but the outer pair, so a folder whose name holds "&", "^", "(" or
// ")" stays one quoted name; /V:OFF leaves "!" alone; /D runs no AutoRun command first.
// Anything else is run as it is, its name always quoted (a blank would end it).
std::string LinhaDeComando(const std::string& arquivo, const std::string& parametros) {
    auto minusculas = [](std::string t) {
        for (char& c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string fim =
        arquivo.size() >= 4 ? minusculas(arquivo.substr(arquivo.size() - 4)) : std::string();
    if (fim != ".bat" && fim != ".cmd")
        return "\"" + arquivo + "\" " + parametros;
    wchar_t sistema[MAX_PATH] = {};
    const UINT n = ::GetSystemDirectoryW(sistema, MAX_PATH);
    const std::string interpretador =
        n > 0 && n < MAX_PATH ? TextoDeCaminho(std::filesystem::path(sistema) / L"cmd.exe")
                              : std::string("cmd.exe");
    return "\"" + interpretador + "\" /D /V:OFF /S /C \"\"" + arquivo + "\" " + parametros + "\"";
}

const char* NomeScriptAtualizacao() {
    return "AtuRepli.bat";
}

// The command interpreter reads a script in the console's code page, the OEM one, lines
// ending in CR LF. Every line is ASCII but file names the system does not choose.
std::string TextoScript(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const auto& linha : linhas)
        texto += linha + "\r\n";
    const std::wstring largo = win32::Largo(texto);
    if (largo.empty())
        return {};
    const int tamanho = ::WideCharToMultiByte(
        CP_OEMCP, 0, largo.data(), static_cast<int>(largo.size()), nullptr, 0, nullptr, nullptr);
    std::string oem(static_cast<std::size_t>(tamanho > 0 ? tamanho : 0), '\0');
    if (tamanho > 0)
        ::WideCharToMultiByte(CP_OEMCP, 0, largo.data(), static_cast<int>(largo.size()), oem.data(),
                              tamanho, nullptr, nullptr);
    return oem;
}

namespace {

// A file named from the script's own folder (Temp), its current one: the path of that
// folder never appears in the script, where cmd would expand a "%" in it (Wine's cmd even
// in what %~dp0 gives) and read its letters in the OEM code page. "%" in a name is doubled,
// as a script's text needs.
std::string NaPasta(const std::filesystem::path& arquivo, bool temp) {
    std::string nome;
    for (char c : TextoDeCaminho(arquivo.filename()))
        nome += c == '%' ? std::string("%%") : std::string(1, c);
    return std::string("\"") + (temp ? "" : "..\\") + nome + "\"";
}

} // namespace

// PING's four echo requests to the local host take the few seconds the service process
// needs to end before its files are touched; "PING -n 2" waits about one second.
// The command interpreter reads a script line by line from its file, so a script that has
// deleted itself runs no further line: deleting itself is the last line. NET START waits
// for the service to report that it runs and fails (ERRORLEVEL 1 or more) when the start
// failed; a service that stops later shows as STOPPED in SC QUERY (the failure actions
// start it again only a minute later).
std::vector<std::string> LinhasScriptAtualizacao(const ScriptAtualizacao& d) {
    const std::string exe = NaPasta(d.executavel, false);
    const std::string backup = NaPasta(d.backup, false);
    const std::string prova = NaPasta(d.prova, true);
    std::vector<std::string> linhas{"@ECHO OFF", "PING 127.0.0.1 >NUL", "DEL " + prova + " 2>NUL"};
    if (d.reiniciaServico)
        linhas.insert(linhas.end(),
                      {"NET START tavreplicorda", "IF ERRORLEVEL 1 GOTO VOLTA",
                       "SET /A ESPERA=" + std::to_string(std::max(d.esperaSegundos, 0)), ":ESPERA",
                       "SET PROVA=", "IF EXIST " + prova + " SET /P PROVA=<" + prova,
                       "IF \"%PROVA%\"==\"" + d.versao + "\" GOTO BOM",
                       "SC QUERY tavreplicorda | FIND \"STOPPED\" >NUL",
                       "IF NOT ERRORLEVEL 1 GOTO VOLTA", "IF %ESPERA% LEQ 0 GOTO VOLTA",
                       "SET /A ESPERA=ESPERA-1", "PING -n 2 127.0.0.1 >NUL", "GOTO ESPERA"});
    else
        linhas.insert(linhas.end(),
                      {exe + " --once",
                       "SET PROVA=", "IF EXIST " + prova + " SET /P PROVA=<" + prova,
                       "IF \"%PROVA%\"==\"" + d.versao + "\" GOTO BOM", "GOTO VOLTA"});
    linhas.insert(linhas.end(), {":BOM", "DEL " + backup, "GOTO FIM", ":VOLTA"});
    if (d.reiniciaServico)
        linhas.push_back("NET STOP tavreplicorda");
    linhas.insert(linhas.end(), {"MOVE /Y " + backup + " " + exe,
                                 ">" + NaPasta(d.marcaFalha, true) + " ECHO " + d.falha});
    if (d.reiniciaServico)
        linhas.push_back("NET START tavreplicorda");
    linhas.insert(linhas.end(),
                  {":FIM", "DEL " + prova + " 2>NUL", "DEL " + NaPasta(d.script, true)});
    return linhas;
}

} // namespace replicorda::platform
