/*
 * Reads a line from standard input without showing it when that input is a console, and tells
 * whether standard output is one. GetConsoleMode serves as the test in both cases, since it fails
 * on a pipe or a file; redirected input is read as plain bytes and gets no prompt.
 */
#include "platform/Terminal.h"
#include "platform/win32/Win32.h"

#include <iostream>

namespace replicorda::platform {
namespace {

// A console line read as UTF-16, so that accented letters arrive whatever the console's
// code page.
std::optional<std::string> LeLinhaConsole(HANDLE entrada) {
    std::wstring linha;
    wchar_t buffer[256];
    for (;;) {
        DWORD lidos = 0;
        if (!::ReadConsoleW(entrada, buffer, static_cast<DWORD>(std::size(buffer)), &lidos,
                            nullptr) ||
            lidos == 0)
            return linha.empty() ? std::nullopt : std::optional(win32::Utf8(linha));
        // One call gives at most 256 units and no terminator, so longer lines are gathered over
        // several passes until the line break.
        linha.append(buffer, lidos);
        if (auto fim = linha.find(L'\n'); fim != std::wstring::npos) {
            linha.resize(fim);
            if (!linha.empty() && linha.back() == L'\r')
                linha.pop_back();
            return win32::Utf8(linha);
        }
    }
}

} // namespace

std::optional<std::string> LeLinhaSemEco(const std::string& convite) {
    HANDLE entrada = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD modo = 0;
    if (::GetConsoleMode(entrada, &modo)) {
        std::cerr << convite << std::flush;
        ::SetConsoleMode(entrada, modo & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        auto linha = LeLinhaConsole(entrada);
        ::SetConsoleMode(entrada, modo);
        // With echo off, the Enter typed moves no cursor, so the line break is written here.
        std::cerr << std::endl;
        return linha;
    }
    std::string linha;
    if (!std::getline(std::cin, linha))
        return std::nullopt;
    if (!linha.empty() && linha.back() == '\r')
        linha.pop_back();
    return linha;
}

bool SaidaEhTerminal() {
    DWORD modo = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &modo) != 0;
}

} // namespace replicorda::platform
