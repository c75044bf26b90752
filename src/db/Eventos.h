#pragma once
// An attachment of its own that listens for one Firebird event, the name a trigger or a
// procedure gives POST_EVENT: each committed transaction that posted it is heard. The
// attachment does nothing else, so it costs the server one login for as long as it lives.
// The client delivers on a thread of its own; this class hands each delivery to a thread of
// the layer's, which counts it and registers again at once, so that a post made between two
// deliveries is counted by the next one and never lost.
//
// Thread rule: created and destroyed on one thread. The two notices given at creation run on
// the layer's thread, one at a time, and must only signal (set a flag, wake a waiter): they
// must not call back into this object or block.

#include "db/Opcoes.h"

#include <functional>
#include <memory>
#include <string>

namespace replicorda::db {

class Eventos {
public:
    // Attaches to `texto` ("host/port:path") with `opcoes` and registers for `nome`. Throws
    // ErroBanco with the client's text when the attachment or the registration fails.
    // `aoEvento`: `nome` was posted (once per delivery, however many posts it gathers).
    // `aoPerder`: the attachment was lost (the server or the link went away, or the
    // registration could not be renewed); nothing is heard after it.
    Eventos(const std::string& texto, const OpcoesConexao& opcoes, const std::string& nome,
            std::function<void()> aoEvento, std::function<void()> aoPerder);
    // Cancels the registration and detaches; never throws.
    ~Eventos();
    Eventos(const Eventos&) = delete;
    Eventos& operator=(const Eventos&) = delete;

    // Whether the attachment was lost (aoPerder was given).
    bool Perdida() const;

private:
    struct Estado;
    std::unique_ptr<Estado> estado_;
};

} // namespace replicorda::db
