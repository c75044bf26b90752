#pragma once
// How this process runs: started by the service manager as the service, or in the
// foreground from a shell.

namespace replicorda::platform {

enum class ModoExecucao { Servico, Console };

} // namespace replicorda::platform
