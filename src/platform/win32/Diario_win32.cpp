#include "platform/Diario.h"

namespace replicorda::platform {

// The Application event log is not written yet: the day files are the only log here.
std::unique_ptr<Diario> CriaDiarioSistema() {
    return nullptr;
}

} // namespace replicorda::platform
