/*
 * Reads a line from standard input, with the echo off when that is a terminal, and tells whether
 * standard output is one.
 */
#include "platform/Terminal.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace replicorda::platform {

std::optional<std::string> LeLinhaSemEco(const std::string& convite) {
    termios antes{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &antes) == 0;
    if (terminal) {
        // The prompt goes to standard error, which keeps it out of redirected output.
        std::cerr << convite << std::flush;
        termios sem = antes;
        sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &sem);
    }
    std::string linha;
    bool lida = static_cast<bool>(std::getline(std::cin, linha));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &antes);
        // The user's Enter was not echoed, so the line break is written here.
        std::cerr << std::endl;
    }
    if (!lida)
        return std::nullopt;
    // Input with CRLF line ends leaves the CR behind.
    if (!linha.empty() && linha.back() == '\r')
        linha.pop_back();
    return linha;
}

bool SaidaEhTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

} // namespace replicorda::platform
