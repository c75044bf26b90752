/*
 * Times how long an entry queued on the head office takes to show up in a PDV database. A trigger
 * installed by ScriptChegadas stamps each bar code row on the PDV side, so that script must have
 * run in every PDV database first. Chegadas reads the stamps back and shifts them by a clock
 * offset measured in its constructor, which makes them comparable with commit moments taken in
 * this process. MedeLatencia and MedeEstouro both queue entries, note when the commit returned and
 * then poll Chegada until everything has arrived or the time runs out.
 */
#include "Chegadas.h"

#include "ConexaoTeste.h"
#include "FilaTeste.h"
#include "Medicao.h"
#include "db/Comando.h"
#include "db/Consulta.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <thread>

namespace replicorda::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Milliseconds since 1970 on the PDV server's clock (its local time), as a query's text.
constexpr const char* MsDoServidor =
    "DATEDIFF(MILLISECOND FROM TIMESTAMP '1970-01-01 00:00:00' TO %s)";

// The expression replaces the "%s" as raw SQL, so callers pass a column name or a CAST, never a
// quoted value.
std::string EmMs(const std::string& expressao) {
    std::string texto = MsDoServidor;
    texto.replace(texto.find("%s"), 2, expressao);
    return texto;
}

// A double holds today's count of milliseconds since 1970 with a fraction finer than a
// microsecond, so nothing useful is lost here.
double MsDe(Instante t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// The cast is needed because a floating-point duration does not convert implicitly to the clock's
// integer ticks.
Instante DeMs(double ms) {
    return Instante(std::chrono::duration_cast<Instante::duration>(
        std::chrono::duration<double, std::milli>(ms)));
}

double Ms(Instante::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest-rank percentile `p` (0 to 1) of sorted values.
double Percentil(const std::vector<double>& ordenados, double p) {
    // Without this the last line would clamp between 1 and 0 and index an empty vector.
    if (ordenados.empty())
        return 0;
    // With 5 values, p = 0.5 gives ceil(2.5) = 3, the third value; p = 0.99 gives ceil(4.95) = 5,
    // the largest.
    const auto posicao =
        static_cast<std::size_t>(std::ceil(p * static_cast<double>(ordenados.size())));
    // The position counts from 1. The lower bound matters for p = 0, where position 0 less 1 would
    // wrap to a huge index.
    return ordenados[std::clamp<std::size_t>(posicao, 1, ordenados.size()) - 1];
}

} // namespace

// SET TERM makes isql end statements at ^ for a while, so that the semicolon inside the trigger
// body does not cut CREATE TRIGGER short. The trigger also fires on updates, so one bar code can
// have several rows; Chegada picks among them by time.
std::string ScriptChegadas() {
    // 'NOW' is the moment the trigger runs; CURRENT_TIMESTAMP would be its statement's start.
    return "CREATE TABLE BENCH_CHEGADAS (BRR_BARRA VARCHAR(20) NOT NULL, "
           "MOMENTO TIMESTAMP NOT NULL);\n"
           "SET TERM ^ ;\n"
           "CREATE TRIGGER BENCH_CHEGADA FOR BARRAS ACTIVE AFTER INSERT OR UPDATE POSITION 0\n"
           "AS\n"
           "BEGIN\n"
           "  INSERT INTO BENCH_CHEGADAS VALUES (NEW.BRR_BARRA, CAST('NOW' AS TIMESTAMP));\n"
           "END^\n"
           "SET TERM ; ^\n"
           "COMMIT;\n";
}

// A '2' and the number padded to 12 digits, 13 characters in all: 18000 becomes 2000000018000.
std::string CodigoDeBarras(int n) {
    std::ostringstream codigo;
    codigo << '2' << std::setw(12) << std::setfill('0') << n;
    return codigo.str();
}

// Each line describes one IPv4 socket. Matching the port against the local address counts only the
// server's end of a loopback connection; the client's end has the port in its remote address.
// Returns 0 if the table cannot be read.
int ConexoesNaPorta(unsigned porta) {
    int n = 0;
    std::ifstream tabela("/proc/net/tcp");
    std::string linha;
    std::getline(tabela, linha); // the heading
    while (std::getline(tabela, linha)) {
        std::istringstream campos(linha);
        std::string ordem, local, remoto, estado;
        campos >> ordem >> local >> remoto >> estado;
        const auto doisPontos = local.find(':');
        // State 01 is an established connection; listening and closing sockets are passed over.
        if (doisPontos == std::string::npos || estado != "01")
            continue;
        // The port is in hexadecimal after the colon: 0BEA is 3050.
        if (std::stoul(local.substr(doisPontos + 1), nullptr, 16) == porta)
            ++n;
    }
    return n;
}

// Defined here so that the header need not know the test connection's type. Element i belongs to
// register i + 1.
struct Chegadas::Conexoes {
    std::vector<std::unique_ptr<test::ConexaoTeste>> pdvs;
};

// The list must not be empty, since the clock is read through its first connection.
Chegadas::Chegadas(test::ServidorFirebird& loja, const std::vector<fs::path>& pdvs)
    : conexoes_(std::make_unique<Conexoes>()) {
    for (const auto& pdv : pdvs)
        conexoes_->pdvs.push_back(std::make_unique<test::ConexaoTeste>(loja, pdv));
    // The offset of the PDV server's clock: the reading with the shortest round trip of 20.
    idaVoltaMs_ = std::numeric_limits<double>::max();
    // The server is taken to have read its clock midway through the trip. Sent at 1000, back at
    // 1004 and a reading of 1012 give an offset of 1012 - 1002 = 10 ms. The error is at most about
    // half the trip, hence the preference for the shortest.
    for (int i = 0; i < 20; ++i) {
        db::Consulta q(conexoes_->pdvs.front()->conexao);
        q.Adiciona("SELECT " + EmMs("CAST('NOW' AS TIMESTAMP)") + " FROM RDB$DATABASE");
        // The query is built before this reading, so the time to build it does not lengthen the
        // trip.
        const auto antes = std::chrono::system_clock::now();
        q.Abre();
        const double servidor = std::stod(q.Texto(0));
        const auto depois = std::chrono::system_clock::now();
        q.Fecha();
        if (Ms(depois - antes) < idaVoltaMs_) {
            idaVoltaMs_ = Ms(depois - antes);
            desvioMs_ = servidor - (MsDe(antes) + MsDe(depois)) / 2;
        }
    }
}

// Must be defined where Conexoes is complete, or the unique_ptr could not delete it.
Chegadas::~Chegadas() = default;

// Registers count from 1; at() throws for one outside the list. An empty result means "not yet",
// and callers ask again.
std::optional<Instante> Chegadas::Chegada(int caixa, const std::string& codigo, Instante desde) {
    auto& c = *conexoes_->pdvs.at(static_cast<std::size_t>(caixa - 1));
    db::Consulta q(c.conexao);
    // The stamps are on the server's clock, so the offset is added to the lower bound here and
    // taken off the answer below. Rounding down keeps a stamp in the same millisecond. MIN returns
    // one row even when nothing matches, its value then NULL, so Fim() alone cannot tell that
    // nothing arrived.
    q.Adiciona("SELECT MIN(" + EmMs("MOMENTO") + ") FROM BENCH_CHEGADAS WHERE BRR_BARRA = '" +
               codigo + "' AND " + EmMs("MOMENTO") + " >= " +
               std::to_string(static_cast<long long>(std::floor(MsDe(desde) + desvioMs_))));
    q.Abre();
    const std::string texto = q.Fim() ? std::string() : q.Texto(0);
    q.Fecha();
    if (texto.empty())
        return std::nullopt;
    return DeMs(std::stod(texto) - desvioMs_);
}

// Arrivals are looked up only after the last entry was sent. That does not lengthen the latencies,
// because the trigger recorded each moment when it happened.
Latencias MedeLatencia(Central& central, Chegadas& chegadas, int estacoes, int entradas,
                       int primeiroCodigo, std::chrono::seconds espera, std::mt19937& sorteio) {
    struct Enviada {
        int caixa;
        std::string codigo;
        Instante commit;
        std::optional<Instante> chegada;
    };
    std::uniform_int_distribution<int> caixaAoAcaso(1, estacoes);
    std::uniform_int_distribution<int> intervaloMs(0, 1000);
    std::vector<Enviada> enviadas;
    {
        // The block ends the head-office connection's life before the wait begins.
        test::ConexaoTeste c(central.servidor, central.base);
        for (int i = 0; i < entradas; ++i) {
            // The random gap keeps the commits from falling into step with the stations' cycles.
            std::this_thread::sleep_for(std::chrono::milliseconds(intervaloMs(sorteio)));
            // Each entry has a bar code of its own, so an arrival can belong to one entry only.
            Enviada e{caixaAoAcaso(sorteio), CodigoDeBarras(primeiroCodigo + i), {}, {}};
            c.transacao.Inicia();
            db::Comando comando(c.conexao);
            comando.Adiciona(
                test::InsercaoNaFila({.tabela = "BARRAS",
                                      .operacao = "I",
                                      .clausula = "WHERE BRR_BARRA = '" + e.codigo + "'",
                                      .caixa = e.caixa}));
            comando.Executa();
            c.transacao.Commit();
            // Taken once Commit has returned, so it is slightly later than the commit itself.
            e.commit = std::chrono::system_clock::now();
            enviadas.push_back(std::move(e));
        }
    }
    const auto limite = std::chrono::steady_clock::now() + espera;
    for (bool faltam = true; faltam;) {
        faltam = false;
        for (auto& e : enviadas)
            if (!e.chegada) {
                // The 50 ms margin covers the late commit reading and the error of the clock
                // offset; an arrival stamped just before the commit moment would otherwise be
                // missed. Such a latency can come out slightly negative.
                e.chegada = chegadas.Chegada(e.caixa, e.codigo, e.commit - 50ms);
                faltam = faltam || !e.chegada;
            }
        if (!faltam || std::chrono::steady_clock::now() >= limite)
            break;
        std::this_thread::sleep_for(200ms);
    }
    Latencias r;
    r.enviadas = entradas;
    std::vector<double> ms;
    // Entries that never arrived are left out of the percentiles and show only as the gap between
    // enviadas and chegaram.
    for (const auto& e : enviadas)
        if (e.chegada)
            ms.push_back(Ms(*e.chegada - e.commit));
    std::sort(ms.begin(), ms.end());
    r.chegaram = static_cast<int>(ms.size());
    r.medianaMs = Percentil(ms, 0.5);
    r.p99Ms = Percentil(ms, 0.99);
    r.piorMs = ms.empty() ? 0 : ms.back();
    return r;
}

// The same bar code goes to every register; the arrivals are told apart by the PDV database they
// are read from.
Estouro MedeEstouro(Central& central, Chegadas& chegadas, int estacoes, int codigo,
                    std::chrono::seconds espera) {
    const std::string barra = CodigoDeBarras(codigo);
    std::vector<test::Entrada> lote;
    for (int caixa = 1; caixa <= estacoes; ++caixa)
        lote.push_back({.tabela = "BARRAS",
                        .operacao = "I",
                        .clausula = "WHERE BRR_BARRA = '" + barra + "'",
                        .caixa = caixa});
    Estouro r;
    r.estacoes = estacoes;
    std::vector<std::optional<Instante>> chegada(static_cast<std::size_t>(estacoes));
    test::ConexaoTeste c(central.servidor, central.base);
    db::Comando comando(c.conexao);
    comando.Adiciona(test::BlocoNaFila(lote));
    r.conexoesAntes = ConexoesNaPorta(central.servidor.Porta());
    r.picoConexoes = r.conexoesAntes;
    // Read before the transaction starts, so the CPU figure includes queueing the entries
    // themselves.
    const double cpu0 = CpuDe(central.pid);
    c.transacao.Inicia();
    comando.Executa();
    c.transacao.Commit();
    // Two clocks are read: the system clock to compare with the arrival stamps, the steady clock
    // for the time limit and the window, which a clock adjustment must not disturb.
    const auto commit = std::chrono::system_clock::now();
    const auto inicio = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> todas;
    // Connections are sampled on every pass, about 10 ms apart, but arrivals only on every tenth,
    // since that costs one query per register still missing.
    for (int volta = 0;; ++volta) {
        r.picoConexoes = std::max(r.picoConexoes, ConexoesNaPorta(central.servidor.Porta()));
        const auto agora = std::chrono::steady_clock::now();
        // Once all have arrived, sampling goes on for one more second so the window takes in the
        // work after the last arrival; otherwise it stops at the limit.
        if (todas ? agora >= *todas + 1s : agora >= inicio + espera)
            break;
        if (!todas && volta % 10 == 0) {
            bool faltam = false;
            for (int caixa = 1; caixa <= estacoes; ++caixa) {
                auto& ch = chegada[static_cast<std::size_t>(caixa - 1)];
                if (!ch)
                    ch = chegadas.Chegada(caixa, barra, commit - 50ms);
                faltam = faltam || !ch;
            }
            if (!faltam)
                todas = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(10ms);
    }
    r.cpuMs = 1000 * (CpuDe(central.pid) - cpu0);
    r.janelaS = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    std::vector<double> s;
    for (const auto& ch : chegada)
        if (ch)
            s.push_back(Ms(*ch - commit) / 1000);
    std::sort(s.begin(), s.end());
    r.chegaram = static_cast<int>(s.size());
    // With no arrival at all the three times stay 0, and chegaram tells that apart from an instant
    // arrival.
    if (!s.empty()) {
        r.primeiraS = s.front();
        r.medianaS = Percentil(s, 0.5);
        r.ultimaS = s.back();
    }
    return r;
}

} // namespace replicorda::bench
