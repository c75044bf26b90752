#include "platform/Terminal.h"
#include "platform/win32/Win32.h"

#include <iostream>

namespace replicorda::plataforma {

std::optional<std::string> LeLinhaSemEco(const std::string& convite) {
    HANDLE entrada = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD modo = 0;
    const bool console = ::GetConsoleMode(entrada, &modo) != 0;
    if (console) {
        std::cerr << convite << std::flush;
        ::SetConsoleMode(entrada, modo & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    std::string linha;
    bool lida = static_cast<bool>(std::getline(std::cin, linha));
    if (console) {
        ::SetConsoleMode(entrada, modo);
        std::cerr << std::endl;
    }
    if (!lida)
        return std::nullopt;
    if (!linha.empty() && linha.back() == '\r')
        linha.pop_back();
    return linha;
}

} // namespace replicorda::plataforma
