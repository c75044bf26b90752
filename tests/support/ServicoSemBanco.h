#pragma once
// The service with a cycle that is only its pause: for tests of start-up and the main
// loop, which need no database.

#include "service/Principal.h"

namespace replicorda::test {

class ServicoSemBanco : public TTavReplicorda {
public:
    using TTavReplicorda::TTavReplicorda;

protected:
    void Sincroniza(bool pausar) override {
        if (pausar)
            Espera(platform::Milissegundos(std::int64_t{Contexto().campos.SegundosPausa} * 1000));
    }
};

} // namespace replicorda::test
