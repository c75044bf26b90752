#pragma once
// What the last update check found, kept by the service object for whoever reports the
// station's state. An installed update is not among the outcomes: the process ends.

#include <string>

namespace replicorda {

enum class DesfechoAtualizacao {
    NaoVerificada, // no check has run yet
    SemVersao,     // the server stores no build of the system
    EmDia,         // the stored build is not newer than the running one
    Recusada,      // a newer stored build was refused now, and the error log says why
    JaRecusada,    // the same stored build was refused earlier by this process
};

struct ResultadoAtualizacao {
    DesfechoAtualizacao desfecho = DesfechoAtualizacao::NaoVerificada;
    std::string versao; // the stored version text
    std::string motivo; // why it was refused
};

} // namespace replicorda
