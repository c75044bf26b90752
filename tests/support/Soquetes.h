#pragma once
// The few socket calls of the test harness (the TCP proxy ProxyTcp, the free port of a test
// server, the bridge of the Windows tests), over each platform's own sockets: TCP on
// 127.0.0.1 only, handles kept as int (small numbers under Windows and Wine too), -1 for
// none. Failures are results, not exceptions, but for a socket that cannot listen.

#include <cstddef>

namespace replicorda::test::sockets {

// Sockets are usable while one lives (Winsock's start-up and clean-up; nothing on Linux).
class Uso {
public:
    Uso();
    ~Uso();
    Uso(const Uso&) = delete;
    Uso& operator=(const Uso&) = delete;
};

// A socket listening on a free port of 127.0.0.1, and that port; throws when it cannot.
int Escuta(unsigned& porta);
// The next connection to `escuta`, if one comes within `milissegundos` (else -1).
int Aceita(int escuta, int milissegundos);
// A connection to `porta` of 127.0.0.1 (-1 on failure).
int Conecta(unsigned porta);
// Small packets go at once, as on a direct connection.
void SemAtraso(int s);
// Waits up to `milissegundos` for data (or the end) on `s[0]` or `s[1]` and tells which in
// `prontos`; false on failure.
bool Espera(const int (&s)[2], int milissegundos, bool (&prontos)[2]);
// Up to `tamanho` bytes read (0 at the end, negative on failure), and bytes written.
long Le(int s, char* destino, std::size_t tamanho);
long Escreve(int s, const char* dados, std::size_t tamanho);
// Wakes what waits on `s` (both directions shut), and closes it.
void Desliga(int s);
void Fecha(int s);

} // namespace replicorda::test::sockets
