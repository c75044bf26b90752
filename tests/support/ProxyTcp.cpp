/*
 * Accepts connections in one listening thread and gives each client and server pair a thread of
 * its own, which copies bytes both ways until a side ends, the observer cuts it or the generation
 * changes. Only the listening thread adds to conexoes_, so the destructor joins it first and can
 * then walk the vector without a lock.
 */
#include "ProxyTcp.h"

namespace replicorda::test {

ProxyTcp::ProxyTcp(unsigned destino, int recusar, Observador observador)
    : destino_(destino), recusar_(recusar), observador_(std::move(observador)) {
    escuta_ = sockets::Escuta(porta_);
    thread_ = std::thread([this] { Escuta(); });
}

ProxyTcp::~ProxyTcp() {
    parar_ = true;
    // A connection its client keeps open (an attachment for events) ends with the proxy.
    ++geracao_;
    sockets::Desliga(escuta_);
    thread_.join();
    sockets::Fecha(escuta_);
    for (auto& t : conexoes_)
        t.join();
}

void ProxyTcp::Escuta() {
    while (!parar_) {
        int cliente = sockets::Aceita(escuta_, 100);
        if (cliente < 0)
            continue;
        // Refused clients count too: with recusar_ 2, the first and second are closed at once and
        // the third is the first to go on to the server.
        if (++aceitas_ <= recusar_) {
            sockets::Fecha(cliente);
            continue;
        }
        int servidor = sockets::Conecta(destino_);
        if (servidor < 0) {
            sockets::Fecha(cliente);
            continue;
        }
        sockets::SemAtraso(cliente);
        sockets::SemAtraso(servidor);
        conexoes_.emplace_back([this, cliente, servidor] { Repassa(cliente, servidor); });
    }
}

void ProxyTcp::Repassa(int cliente, int servidor) {
    const int lados[2] = {cliente, servidor};
    // Remembers the generation this connection began in; an increment by CortaTodas or the
    // destructor makes the two differ, which is noticed when the next wait returns.
    const int geracao = geracao_;
    char buffer[16384];
    for (bool aberta = true; aberta;) {
        bool prontos[2] = {false, false};
        if (!sockets::Espera(lados, 1000, prontos) || geracao_ != geracao)
            break;
        for (int i = 0; i < 2 && aberta; ++i) {
            if (!prontos[i])
                continue;
            long n = sockets::Le(lados[i], buffer, sizeof buffer);
            if (n <= 0) {
                aberta = false;
                break;
            }
            if (observador_) {
                std::lock_guard trava(mutexObservador_);
                if (observador_(i == 0 ? Sentido::DoCliente : Sentido::DoServidor,
                                std::string_view(buffer, static_cast<std::size_t>(n))) ==
                    Acao::Corta) {
                    aberta = false;
                    break;
                }
            }
            // A write may take only part of the piece, so the rest is offered again from where it
            // stopped.
            for (long feito = 0; feito < n;) {
                long m = sockets::Escreve(lados[1 - i], buffer + feito,
                                          static_cast<std::size_t>(n - feito));
                if (m <= 0) {
                    aberta = false;
                    break;
                }
                feito += m;
            }
        }
    }
    sockets::Fecha(cliente);
    sockets::Fecha(servidor);
}

} // namespace replicorda::test
