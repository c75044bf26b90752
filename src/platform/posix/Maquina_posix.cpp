/*
 * Asks Linux for the computer's name and for the path of the running executable; the object that
 * answers holds no state.
 */
#include "platform/Maquina.h"

#include <limits.h>
#include <system_error>
#include <unistd.h>

namespace replicorda::platform {
namespace {

class MaquinaPosix final : public Maquina {
public:
    std::optional<std::string> NomeComputador() const override {
        char nome[HOST_NAME_MAX + 1] = {};
        // One byte is held back, so the zero-filled last one still ends a name that was cut
        // without a terminator.
        if (gethostname(nome, sizeof nome - 1) != 0 || nome[0] == '\0')
            return std::nullopt;
        return std::string(nome);
    }

    std::filesystem::path CaminhoExecutavel() const override {
        std::error_code erro;
        auto caminho = std::filesystem::read_symlink("/proc/self/exe", erro);
        if (erro)
            throw std::system_error(erro, "Cannot find the path of the running executable");
        return caminho;
    }
};

} // namespace

std::unique_ptr<Maquina> CriaMaquinaSistema() {
    return std::make_unique<MaquinaPosix>();
}

} // namespace replicorda::platform
