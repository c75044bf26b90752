// Running a program for a test under Wine: CreateProcessW, with its input and output
// through files (a pipe would stay open as long as anything the program started lives).

#include "Falsos.h"
#include "Processo.h"
#include "platform/win32/Win32.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace replicorda::test {
namespace {

using platform::win32::Handle;
using platform::win32::Largo;

// One argument quoted as the C runtime reads it back.
std::wstring Cita(const std::wstring& argumento) {
    if (!argumento.empty() && argumento.find_first_of(L" \t\"") == std::wstring::npos)
        return argumento;
    std::wstring r = L"\"";
    std::size_t barras = 0;
    for (wchar_t c : argumento) {
        if (c == L'\\') {
            ++barras;
            continue;
        }
        r.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
        barras = 0;
        r += c;
    }
    r.append(barras * 2, L'\\');
    return r + L"\"";
}

Handle Arquivo(const std::filesystem::path& caminho, bool escrita) {
    SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
    return Handle(::CreateFileW(
        caminho.c_str(), escrita ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &herdavel, escrita ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

} // namespace

ResultadoProcesso ExecutaProcesso(const std::vector<std::string>& argumentos,
                                  const std::vector<std::string>& ambiente,
                                  const std::string& entrada,
                                  const std::filesystem::path& pastaTemporaria) {
    // A name of its own per run: a program an earlier run started may still hold its files.
    std::random_device aleatorio;
    const auto id = std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(aleatorio());
    const auto arquivoEntrada = pastaTemporaria / ("entrada-" + id);
    const auto arquivoSaida = pastaTemporaria / ("saida-" + id);
    GravaBytes(arquivoEntrada, entrada);

    std::wstring linha;
    for (const auto& a : argumentos)
        linha += (linha.empty() ? L"" : L" ") + Cita(Largo(a));
    std::wstring bloco;
    for (const auto& v : AmbienteCom(ambiente))
        bloco += Largo(v) + L'\0';
    bloco += L'\0';

    ResultadoProcesso resultado;
    {
        Handle in = Arquivo(arquivoEntrada, false);
        Handle out = Arquivo(arquivoSaida, true);
        if (!in.Valido() || !out.Valido())
            throw std::runtime_error("Cannot open the files of a test program's input and output");
        STARTUPINFOW inicio{};
        inicio.cb = sizeof inicio;
        inicio.dwFlags = STARTF_USESTDHANDLES;
        inicio.hStdInput = in.Get();
        inicio.hStdOutput = out.Get();
        inicio.hStdError = out.Get();
        PROCESS_INFORMATION processo{};
        if (!::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE,
                              CREATE_UNICODE_ENVIRONMENT, bloco.data(), nullptr, &inicio,
                              &processo))
            throw std::runtime_error("Cannot run " + argumentos.at(0) + ": " +
                                     platform::win32::TextoErro(::GetLastError()));
        Handle p(processo.hProcess), t(processo.hThread);
        ::WaitForSingleObject(p.Get(), INFINITE);
        DWORD codigo = 0;
        ::GetExitCodeProcess(p.Get(), &codigo);
        resultado.codigoSaida = static_cast<int>(codigo);
    }
    resultado.saida = LeBytes(arquivoSaida);
    // A program it started (a restart script) may still hold them; the folder goes later.
    std::error_code ocupado;
    std::filesystem::remove(arquivoEntrada, ocupado);
    std::filesystem::remove(arquivoSaida, ocupado);
    return resultado;
}

} // namespace replicorda::test
