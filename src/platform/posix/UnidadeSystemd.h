#pragma once
// The text of the service's systemd unit, the one source for /install and for packaging:
// started after the local Firebird server, restarted a minute after any failure for as
// long as it keeps failing, given a bounded time to stop, and confined to what it needs
// (its own folder writable, the rest of the system read-only). Settings come from the
// optional environment file ArquivoAmbiente().

#include "platform/Servico.h"

#include <string>

namespace replicorda::platform {

// "/etc/replicorda/replicorda.env": the unit's EnvironmentFile, read when the service
// starts; the same file whether the unit came from /install or from the package.
std::string ArquivoAmbiente();

// The unit file for the service `atributos.nome` running `atributos.executavel`.
std::string TextoUnidadeSystemd(const AtributosServico& atributos);

} // namespace replicorda::platform
