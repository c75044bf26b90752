/*
 * Reads environment variables, keeping one set to empty apart from one not set.
 */
#include "platform/Ambiente.h"

#include <cstdlib>

namespace replicorda::platform {

std::optional<std::string> LeVariavelAmbiente(const char* nome) {
    if (const char* valor = std::getenv(nome))
        return std::string(valor);
    return std::nullopt;
}

} // namespace replicorda::platform
