// The parts of running a helper program that are the same on Linux and under Wine.

#include "Processo.h"

#include <cstdlib>
#include <unistd.h>

namespace replicorda::test {

// `environ` is the C library's on both systems (the Windows runtime's _environ).
std::vector<std::string> AmbienteAtual() {
    std::vector<std::string> ambiente;
    for (char** e = environ; e && *e; ++e)
        ambiente.emplace_back(*e);
    return ambiente;
}

std::vector<std::string> AmbienteCom(const std::vector<std::string>& extras) {
    std::vector<std::string> ambiente;
    for (auto& item : AmbienteAtual()) {
        auto nome = item.substr(0, item.find('=') + 1);
        bool substituido = false;
        for (const auto& x : extras)
            substituido = substituido || x.compare(0, nome.size(), nome) == 0;
        if (!substituido)
            ambiente.push_back(std::move(item));
    }
    ambiente.insert(ambiente.end(), extras.begin(), extras.end());
    return ambiente;
}

std::vector<char*> ParaExec(std::vector<std::string>& textos) {
    std::vector<char*> ponteiros;
    for (auto& t : textos)
        ponteiros.push_back(t.data());
    ponteiros.push_back(nullptr);
    return ponteiros;
}

} // namespace replicorda::test
