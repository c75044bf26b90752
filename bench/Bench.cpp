// The benchmark: on a private Firebird server, queues of several sizes (a realistic mix of
// bar codes, products, clients and deletions) replicated by one cycle of the real service
// (`replicorda --once`) and by the naive floor program, which sends the cycle's statements
// as written, each prepared anew for every entry, with nothing around them. For each run: entries
// applied per second, wall time of the cycle, CPU time of the program and of the Firebird server,
// peak resident memory and resident memory along the run. Prints a table and writes it to a file.
//
// Usage: replicorda_bench SERVICE FLOOR OUTPUT_FILE [--queue=mix|mixed|barras] [--log]
//                         [--repeat=R] [--callgrind] [SIZE...]
//   SIZE defaults to 1000 10000 100000; 0 is the empty cycle, which always runs first.
//   --queue picks the queue: mix (the default: bar codes, products, clients, deletions),
//   mixed (every table of the catalogue, products with the hash stamp, deletions and a few
//   failing entries) or barras (bar-code updates only). After each run the PDV database's
//   content is compared with the other program's on the same queue.
//   --log turns the service's activity log on (it is off by default, as on a station).
//   --repeat=R runs each program R times per queue, alternating, and keeps the fastest.
//   --callgrind runs both under valgrind and reports the instructions they executed.

#include "Cenarios.h"
#include "CofreTeste.h"
#include "ConexaoTeste.h"
#include "ContaIdasVoltas.h"
#include "EstacaoTeste.h"
#include "Estacoes.h"
#include "EstadoPdv.h"
#include "Falsos.h"
#include "IdasVoltas.h"
#include "Medicao.h"
#include "Processo.h"
#include "ServidorFirebird.h"
#include "Soak.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Transacao.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "service/Configuracao.h"
#include "service/ModuloDados.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace replicorda;
using Relogio = std::chrono::steady_clock;

using bench::CpuDe;
using bench::Fixo;

// The Firebird server this program started (its child).
pid_t PidFirebird() {
    for (const auto& item : fs::directory_iterator("/proc")) {
        const std::string nome = item.path().filename().string();
        if (nome.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = test::LeBytes(item.path() / "stat");
        auto abre = stat.find('('), fecha = stat.rfind(')');
        if (abre == std::string::npos || fecha == std::string::npos)
            continue;
        std::istringstream resto(stat.substr(fecha + 2));
        std::string estado;
        pid_t pai = 0;
        resto >> estado >> pai;
        if (pai == ::getpid() && stat.substr(abre + 1, fecha - abre - 1) == "firebird")
            return static_cast<pid_t>(std::stol(nome));
    }
    throw std::runtime_error("The private Firebird server's process was not found");
}

long RssKb(pid_t pid) {
    std::istringstream status(test::LeBytes("/proc/" + std::to_string(pid) + "/status"));
    for (std::string linha; std::getline(status, linha);)
        if (linha.rfind("VmRSS:", 0) == 0)
            return std::stol(linha.substr(6));
    return 0;
}

struct Medida {
    double parede = 0, cpuPrograma = 0, cpuFirebird = 0;
    long picoKb = 0;
    std::vector<long> rssKb;  // sampled along the run
    long long instrucoes = 0; // counted by callgrind, when it ran the program
    std::string saida;
};

// A program found through PATH, as a shell would.
std::string NoPath(const std::string& nome) {
    const char* path = std::getenv("PATH");
    std::istringstream pastas(path ? path : "/usr/bin");
    for (std::string pasta; std::getline(pastas, pasta, ':');)
        if (!pasta.empty() && ::access((fs::path(pasta) / nome).c_str(), X_OK) == 0)
            return (fs::path(pasta) / nome).string();
    throw std::runtime_error(nome + " is not installed");
}

// The total of instructions in a callgrind output file.
long long InstrucoesCallgrind(const fs::path& arquivo) {
    std::istringstream linhas(test::LeBytes(arquivo));
    for (std::string linha; std::getline(linhas, linha);)
        if (linha.rfind("totals:", 0) == 0 || linha.rfind("summary:", 0) == 0)
            return std::stoll(linha.substr(linha.find(':') + 1));
    throw std::runtime_error("No instruction count in " + arquivo.string());
}

// Runs a program in `pasta` and measures it. The program's own CPU time and peak memory
// come from the kernel's accounting of the finished child; the server's CPU time is the
// difference of its /proc counters around the run. With `callgrind` the program runs under
// valgrind, which counts the instructions it executes (its times are then valgrind's).
Medida Mede(std::vector<std::string> argumentos, const std::vector<std::string>& extras,
            const fs::path& pasta, pid_t firebird, bool callgrind) {
    const fs::path saidaCallgrind = pasta / "callgrind.out";
    if (callgrind) {
        fs::remove(saidaCallgrind);
        argumentos.insert(argumentos.begin(), {NoPath("valgrind"), "--tool=callgrind",
                                               "--callgrind-out-file=" + saidaCallgrind.string()});
    }
    auto ambiente = test::AmbienteCom(extras);
    auto envp = test::ParaExec(ambiente);
    auto argv = test::ParaExec(argumentos);
    const std::string saida = (pasta / "saida.txt").string();
    const std::string erros = (pasta / "erros.txt").string();
    Medida m;
    const double cpuFb0 = CpuDe(firebird);
    const auto inicio = Relogio::now();
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        int fd = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fdErros = ::open(erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || fdErros < 0 || ::dup2(fd, 1) < 0 || ::dup2(fdErros, 2) < 0)
            ::_exit(126);
        if (::chdir(pasta.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage uso{};
    for (;;) {
        pid_t r = ::wait4(pid, &status, WNOHANG, &uso);
        if (r == pid)
            break;
        if (r < 0)
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
        if (long rss = RssKb(pid); rss > 0)
            m.rssKb.push_back(rss);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m.parede = std::chrono::duration<double>(Relogio::now() - inicio).count();
    m.cpuFirebird = CpuDe(firebird) - cpuFb0;
    m.cpuPrograma = static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
                    static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
    m.picoKb = uso.ru_maxrss;
    for (long rss : m.rssKb)
        m.picoKb = std::max(m.picoKb, rss);
    m.saida = test::LeBytes(saida);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argumentos[0] + " failed:\n" + m.saida + test::LeBytes(erros));
    if (callgrind)
        m.instrucoes = InstrucoesCallgrind(saidaCallgrind);
    return m;
}

struct Linha {
    int fila = 0;
    std::string programa;
    long aplicadas = 0;
    Medida medida;
    double razao = 0;    // wall time over the floor's on the same queue
    double razaoCpu = 0; // the program's CPU time over the floor's
    double razaoInstrucoes = 0;
    double idasVoltas = -1; // per entry from the counted runs; per cycle for the empty one
};

// Instructions counted by callgrind, and their ratio to the floor's.
std::string TabelaInstrucoes(const std::vector<Linha>& linhas) {
    std::ostringstream s;
    s << "| queue | program | applied | instructions | per applied entry | instructions / floor |\n"
         "|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& l : linhas)
        s << "| " << (l.fila == 0 ? std::string("empty") : std::to_string(l.fila)) << " | "
          << l.programa << " | " << l.aplicadas << " | " << l.medida.instrucoes << " | "
          << l.medida.instrucoes / std::max(1L, l.aplicadas) << " | "
          << (l.razaoInstrucoes > 0 ? Fixo(l.razaoInstrucoes, 3) : "") << " |\n";
    return s.str();
}

std::string Tabela(const std::vector<Linha>& linhas) {
    const std::vector<std::string> titulos = {"queue",        "program",     "applied",
                                              "cycle s",      "entries/s",   "CPU prog s",
                                              "CPU fb s",     "peak RSS MB", "RSS 25/50/75/100% MB",
                                              "time / floor", "CPU / floor", "round trips/entry"};
    std::vector<std::vector<std::string>> celulas;
    for (const auto& l : linhas) {
        const auto& m = l.medida;
        std::string rss;
        if (!m.rssKb.empty())
            for (double q : {0.25, 0.5, 0.75, 1.0}) {
                auto i =
                    std::min(m.rssKb.size() - 1,
                             static_cast<std::size_t>(q * static_cast<double>(m.rssKb.size())));
                rss += (rss.empty() ? "" : "/") + Fixo(static_cast<double>(m.rssKb[i]) / 1024, 1);
            }
        celulas.push_back({l.fila == 0 ? "empty" : std::to_string(l.fila), l.programa,
                           std::to_string(l.aplicadas), Fixo(m.parede, 3),
                           l.fila == 0 ? "-" : Fixo(static_cast<double>(l.aplicadas) / m.parede, 0),
                           Fixo(m.cpuPrograma, 2), Fixo(m.cpuFirebird, 2),
                           Fixo(static_cast<double>(m.picoKb) / 1024, 1), rss.empty() ? "-" : rss,
                           l.razao > 0 ? Fixo(l.razao, 3) : "",
                           l.razaoCpu > 0 ? Fixo(l.razaoCpu, 3) : "",
                           l.idasVoltas < 0 ? "-"
                           : l.fila == 0    ? Fixo(l.idasVoltas, 0) + "/cycle"
                                            : Fixo(l.idasVoltas, 1)});
    }
    std::vector<std::size_t> larguras(titulos.size());
    for (std::size_t c = 0; c < titulos.size(); ++c) {
        larguras[c] = titulos[c].size();
        for (const auto& linha : celulas)
            larguras[c] = std::max(larguras[c], linha[c].size());
    }
    std::ostringstream s;
    auto escreve = [&](const std::vector<std::string>& linha) {
        s << "|";
        for (std::size_t c = 0; c < linha.size(); ++c)
            s << " " << std::setw(static_cast<int>(larguras[c])) << linha[c] << " |";
        s << "\n";
    };
    escreve(titulos);
    s << "|";
    for (auto l : larguras)
        s << std::string(l + 1, '-') << ":|";
    s << "\n";
    for (const auto& linha : celulas)
        escreve(linha);
    return s.str();
}

// Round trips of both programs, counted on runs of their own (a relay in front of the server
// adds latency, so the timed runs go without it): the empty cycle, a queue of the mix, and a
// queue of each kind. A trip count does not depend on the machine's load, so short queues do.
std::vector<bench::Contagem> ContaIdasVoltas(test::ServidorFirebird& servidor, const fs::path& piso,
                                             const std::vector<std::string>& ambiente,
                                             const fs::path& estacaoServico,
                                             const std::string& estacao, bench::Tipo tipoFila) {
    bench::ContaIdasVoltas contador(servidor.Porta());
    const pid_t firebird = PidFirebird();
    int rodada = 0;
    auto conta = [&](int n, bench::Tipo tipo, const std::string& programa) {
        ++rodada;
        std::cout << "Counting round trips: " << programa << ", " << bench::NomeTipo(tipo) << " "
                  << n << "..." << std::flush;
        const auto dados = servidor.PastaDados();
        const std::string nomeBase = "contagem_servidor" + std::to_string(rodada) + ".fdb";
        const std::string nomePdv = "contagem_pdv" + std::to_string(rodada) + ".fdb";
        const fs::path base = servidor.CriaBanco(dados / nomeBase, test::Fixture("servidor.sql"));
        const fs::path pdv = servidor.CriaBanco(dados / nomePdv, test::Fixture("pdv.sql"));
        servidor.ExecutaScript(base, bench::ScriptCatalogo());
        if (n > 0)
            servidor.ExecutaScript(base, bench::ScriptFila(n, 3, tipo));
        test::RegistraEstaMaquina(servidor, pdv);
        contador.Retira();
        const std::string porta = std::to_string(contador.Porta());
        Medida medida;
        if (programa == "floor") {
            medida = Mede({piso.string(), "127.0.0.1", porta, base.string(), pdv.string(), estacao},
                          ambiente, servidor.Pasta() / "tmp", firebird, false);
        } else {
            test::GravaSysemp(estacaoServico, contador.Porta(), pdv.string(), contador.Porta(),
                              base.string());
            medida = Mede({(estacaoServico / "replicorda").string(), "--once"}, ambiente,
                          estacaoServico, firebird, false);
        }
        // The relay reads the program's last bytes after the program has gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long restantes = std::stol(
            test::LinhasDe(servidor, base, "SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = 3")
                .at(0));
        if (restantes != bench::FalhasNaFila(n, tipo))
            throw std::runtime_error(programa + " left " + std::to_string(restantes) +
                                     " entries in a counted queue");
        bench::Contagem c{programa,
                          tipo,
                          n,
                          n - static_cast<int>(restantes),
                          medida.cpuFirebird,
                          medida.parede,
                          bench::Classifica(contador.Retira(), nomeBase, nomePdv)};
        std::cout << " " << c.idasVoltas.Total() << std::endl;
        fs::remove(base);
        fs::remove(pdv);
        return c;
    };
    std::vector<bench::Contagem> contagens;
    // The catalogue queue's kinds run 500 entries each, enough for the server's CPU time
    // per entry to stand out of the empty cycle's.
    const bool completa = tipoFila == bench::Tipo::Completa;
    std::vector<bench::Tipo> tipos = {bench::Tipo::Barras, bench::Tipo::Produtos,
                                      bench::Tipo::Clientes, bench::Tipo::Exclusoes};
    if (completa)
        tipos = {bench::Tipo::Barras, bench::Tipo::Produtos,  bench::Tipo::Clientes,
                 bench::Tipo::Outras, bench::Tipo::Exclusoes, bench::Tipo::Falhas};
    for (const std::string programa : {"floor", "service"}) {
        contagens.push_back(conta(0, bench::Tipo::Mistura, programa));
        if (tipoFila != bench::Tipo::Barras)
            contagens.push_back(conta(1000, tipoFila, programa));
        for (auto tipo : tipos)
            contagens.push_back(conta(tipo == bench::Tipo::Barras && !completa ? 1000
                                      : completa                               ? 500
                                                                               : 100,
                                      tipo, programa));
    }
    return contagens;
}

// Data for the plots (bench/graficos.gp): entries per second by queue size, and resident
// memory along every run (as a share of the run's time).
void EscreveDadosGraficos(const std::vector<Linha>& linhas, const fs::path& pasta,
                          const std::string& sufixo) {
    std::ofstream vazao(pasta / ("vazao" + sufixo + ".dat"));
    vazao << "# queue\tservice entries/s\tfloor entries/s\n";
    for (const auto& l : linhas)
        if (l.fila > 0 && l.programa == "service")
            for (const auto& p : linhas)
                if (p.fila == l.fila && p.programa == "floor")
                    vazao << l.fila << "\t" << static_cast<double>(l.aplicadas) / l.medida.parede
                          << "\t" << static_cast<double>(p.aplicadas) / p.medida.parede << "\n";
    std::ofstream rss(pasta / ("rss" + sufixo + ".dat"));
    bool primeiro = true;
    for (const auto& l : linhas) {
        const auto& amostras = l.medida.rssKb;
        if (amostras.empty())
            continue;
        // Two empty lines part gnuplot's data blocks (one a run, its title in its first line).
        if (!primeiro)
            rss << "\n\n";
        primeiro = false;
        rss << "\"" << l.programa << ", "
            << (l.fila == 0 ? std::string("empty") : std::to_string(l.fila)) << "\" \"MB\"\n";
        for (std::size_t i = 0; i < amostras.size(); ++i)
            rss << 100.0 * static_cast<double>(i + 1) / static_cast<double>(amostras.size()) << "\t"
                << static_cast<double>(amostras[i]) / 1024 << "\n";
    }
}

int Bench(const fs::path& servico, const fs::path& piso, const fs::path& arquivoSaida,
          std::vector<int> tamanhos, bool log, int repeticoes, bool callgrind,
          bench::Tipo tipoFila) {
    std::cout << "Starting a private Firebird server..." << std::endl;
    test::ServidorFirebird servidor;
    const pid_t firebird = PidFirebird();
    test::GuardaSenhaNoCofre(servidor, servidor.Senha("ZAVRE"));
    const std::string estacao = test::NomeEstacaoDestaMaquina();
    const std::string porta = std::to_string(servidor.Porta());
    const std::vector<std::string> ambiente = {
        "NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
        "REPLICORDA_SENHA_COFRE=" + servidor.Senha("SYSDBA"),
        "REPLICORDA_PISO_SENHA_SERVIDOR=" + servidor.Senha("ZAVRE")};

    // The station folder: the service beside its settings, as on a station.
    const fs::path estacaoServico = servidor.Pasta() / "estacao";
    fs::create_directories(estacaoServico);
    fs::copy_file(servico, estacaoServico / "replicorda");
    platform::GravaArquivo(estacaoServico / (estacao + ".ini"),
                           platform::ParaAnsi(std::string("[Replicorda]\r\nSegundos Atrazo=0\r\n"
                                                          "Segundos Aguardar Após Leitura=0\r\n"
                                                          "Log Atividades=") +
                                              (log ? "1" : "0") + "\r\n"));

    tamanhos.erase(std::remove(tamanhos.begin(), tamanhos.end(), 0), tamanhos.end());
    tamanhos.insert(tamanhos.begin(), 0);
    int rodada = 0;
    std::map<int, std::pair<std::string, std::string>> estadosFinais; // queue: program, state
    std::string divergencias;
    // One run of a program on a fresh pair of databases holding a queue of `n` entries.
    auto roda = [&](int n, const std::string& programa) {
        ++rodada;
        std::cout << "Queue " << n << ", " << programa << ": preparing the databases..."
                  << std::flush;
        const auto dados = servidor.PastaDados();
        const fs::path base = servidor.CriaBanco(
            dados / ("servidor" + std::to_string(rodada) + ".fdb"), test::Fixture("servidor.sql"));
        const fs::path pdv = servidor.CriaBanco(dados / ("pdv" + std::to_string(rodada) + ".fdb"),
                                                test::Fixture("pdv.sql"));
        servidor.ExecutaScript(base, bench::ScriptCatalogo() + bench::ScriptFila(n, 3, tipoFila));
        test::RegistraEstaMaquina(servidor, pdv);
        std::cout << " running..." << std::flush;
        Linha linha;
        linha.fila = n;
        linha.programa = programa;
        if (programa == "floor") {
            linha.medida =
                Mede({piso.string(), "127.0.0.1", porta, base.string(), pdv.string(), estacao},
                     ambiente, servidor.Pasta() / "tmp", firebird, callgrind);
            linha.aplicadas = std::stol(linha.medida.saida);
        } else {
            test::GravaSysemp(estacaoServico, servidor.Porta(), pdv.string(), servidor.Porta(),
                              base.string());
            linha.medida = Mede({(estacaoServico / "replicorda").string(), "--once"}, ambiente,
                                estacaoServico, firebird, callgrind);
        }
        // Every entry, the cycle's own parameter refresh included, must have left the
        // queue but the queue's failing ones: a benchmark of a cycle that failed more
        // entries would flatter it.
        const long restantes = std::stol(
            test::LinhasDe(servidor, base, "SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = 3")
                .at(0));
        if (restantes != bench::FalhasNaFila(n, tipoFila))
            throw std::runtime_error(programa + " left " + std::to_string(restantes) +
                                     " entries in the queue of " + std::to_string(n));
        if (programa != "floor")
            linha.aplicadas = n + 1 - restantes;
        // Both programs must leave the same PDV behind.
        const std::string estado = bench::EstadoPdv(servidor, pdv);
        std::ofstream(fs::absolute(arquivoSaida).parent_path() /
                      ("estado-pdv-" + std::to_string(n) + "-" + programa + ".txt"))
            << estado;
        if (auto primeiro = estadosFinais.find(n); primeiro == estadosFinais.end()) {
            estadosFinais[n] = {programa, estado};
        } else if (auto diferenca = bench::PrimeiraDiferenca(primeiro->second.second, estado);
                   !diferenca.empty()) {
            const std::string aviso = "END STATE MISMATCH on the queue of " + std::to_string(n) +
                                      ": " + primeiro->second.first + " and " + programa +
                                      " left different PDV databases\n" + diferenca + "\n";
            std::cerr << "\n\n*** " << aviso << std::endl;
            divergencias += "*** " + aviso;
        }
        std::cout << " " << Fixo(linha.medida.parede, 2) << " s" << std::endl;
        fs::remove(base);
        fs::remove(pdv);
        return linha;
    };

    // On a shared machine other work only ever adds time: of several runs, the fastest is
    // the one closest to what the program itself costs.
    auto melhor = [](const std::vector<Linha>& corridas) {
        Linha r =
            *std::min_element(corridas.begin(), corridas.end(), [](const auto& a, const auto& b) {
                return a.medida.parede < b.medida.parede;
            });
        for (const auto& c : corridas)
            r.medida.cpuPrograma = std::min(r.medida.cpuPrograma, c.medida.cpuPrograma);
        return r;
    };
    std::vector<Linha> linhas;
    for (int n : tamanhos) {
        std::vector<Linha> pisos, servicos;
        for (int r = 0; r < repeticoes; ++r) {
            // Which goes first changes from one round to the next: a run can be slowed by
            // what the server is still doing for the one before it.
            if (r % 2 == 0)
                pisos.push_back(roda(n, "floor"));
            servicos.push_back(roda(n, "service"));
            if (r % 2 == 1)
                pisos.push_back(roda(n, "floor"));
        }
        Linha piso = melhor(pisos), servico = melhor(servicos);
        servico.razao = servico.medida.parede / piso.medida.parede;
        if (piso.medida.cpuPrograma > 0)
            servico.razaoCpu = servico.medida.cpuPrograma / piso.medida.cpuPrograma;
        if (piso.medida.instrucoes > 0)
            servico.razaoInstrucoes = static_cast<double>(servico.medida.instrucoes) /
                                      static_cast<double>(piso.medida.instrucoes);
        linhas.push_back(piso);
        linhas.push_back(servico);
    }

    std::string breakdown;
    if (!callgrind) {
        const auto contagens =
            ContaIdasVoltas(servidor, piso, ambiente, estacaoServico, estacao, tipoFila);
        for (auto& l : linhas)
            for (const auto& c : contagens)
                if (c.programa == l.programa &&
                    (c.entradas == 0 ? l.fila == 0 : l.fila != 0 && c.tipo == tipoFila))
                    l.idasVoltas = c.entradas == 0 ? static_cast<double>(c.idasVoltas.Total())
                                                   : bench::PorEntrada(c, contagens);
        breakdown = "\nRound trips (a run of data from the program answered by the server), "
                    "counted by a relay in\nfront of the server on separate runs of the empty "
                    "cycle and of queues of one kind:\n\n" +
                    bench::TabelaIdasVoltas(contagens) +
                    "\nThe same trips by connection and by the wire-protocol operation that "
                    "opens each. The client\nlibrary defers some operations and sends them with "
                    "the next one: a trip opened by\n\"allocate statement\" carries the prepare "
                    "too, one opened by \"free statement\" the previous\nstatement's release and "
                    "the next one's allocation and prepare (or an execute).\n\n" +
                    bench::TabelaPassos(contagens, tipoFila);
        fs::create_directories(fs::absolute(arquivoSaida).parent_path());
        EscreveDadosGraficos(linhas, fs::absolute(arquivoSaida).parent_path(),
                             tipoFila == bench::Tipo::Completa ? "-mixed"
                             : tipoFila == bench::Tipo::Barras ? "-barras"
                                                               : "");
    }

    std::ostringstream relatorio;
    relatorio
        << "Replicorda benchmark: one cycle per run (`replicorda --once`, start-up included)\n"
        << "against a private Firebird server on 127.0.0.1; floor = the cycle's statements as\n"
        << "written, each prepared anew for every entry, sent straight through libfbclient.\n"
        << "Queue: " << bench::NomeTipo(tipoFila)
        << " (failing entries per queue of 10,000: " << bench::FalhasNaFila(10000, tipoFila)
        << "). Applied entries include the cycle's own\n"
        << "parameter refresh; the PDV databases both programs left behind were compared"
        << (divergencias.empty() ? " and are the same.\n" : ":\n" + divergencias) << "Activity log "
        << (log ? "on" : "off") << ". Best of " << repeticoes
        << " run(s) per program and queue (CPU: the lowest of them).\n\n"
        << (callgrind ? TabelaInstrucoes(linhas) : Tabela(linhas)) << breakdown;
    std::cout << "\n" << relatorio.str();
    fs::create_directories(fs::absolute(arquivoSaida).parent_path());
    std::ofstream(arquivoSaida) << relatorio.str();
    std::cout << "\nWritten to " << arquivoSaida.string() << "\n";
    if (!divergencias.empty()) {
        std::cerr << "\n*** The service and the floor left different PDV databases:\n"
                  << divergencias;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "Usage: replicorda_bench SERVICE FLOOR OUTPUT_FILE [--queue=mix|mixed|barras] "
                     "[--log] [--repeat=R] [--callgrind] [SIZE...]\n"
                     "       replicorda_bench SERVICE FLOOR OUTPUT_FILE --stations K "
                     "[--seconds=S] [--backlog=N]\n"
                     "       replicorda_bench SERVICE FLOOR OUTPUT_FILE --soak N [--limit=MIB]\n";
        return 2;
    }
    try {
        if (argc > 4 && std::string(argv[4]) == "--soak")
            return bench::Soak(fs::absolute(argv[1]), fs::absolute(argv[3]).parent_path(),
                               std::vector<std::string>(argv + 4, argv + argc));
        if (argc > 4 && std::string(argv[4]) == "--stations")
            return bench::Estacoes(fs::absolute(argv[1]), fs::absolute(argv[3]).parent_path(),
                                   std::vector<std::string>(argv + 4, argv + argc));
        bool log = false;
        int repeticoes = 1;
        bool callgrind = false;
        std::vector<int> tamanhos;
        bench::Tipo tipoFila = bench::Tipo::Mistura;
        for (int i = 4; i < argc; ++i) {
            const std::string fila = std::string(argv[i]).rfind("--queue=", 0) == 0
                                         ? std::string(argv[i]).substr(8)
                                         : std::string();
            if (fila == "mix")
                tipoFila = bench::Tipo::Mistura;
            else if (fila == "mixed")
                tipoFila = bench::Tipo::Completa;
            else if (fila == "barras")
                tipoFila = bench::Tipo::Barras;
            else if (!fila.empty())
                throw std::invalid_argument("Unknown queue '" + fila + "' (mix, mixed or barras)");
            else if (std::string(argv[i]) == "--log")
                log = true;
            else if (std::string(argv[i]) == "--callgrind")
                callgrind = true;
            else if (std::string(argv[i]).rfind("--repeat=", 0) == 0)
                repeticoes = std::max(1, std::stoi(std::string(argv[i]).substr(9)));
            else
                tamanhos.push_back(std::stoi(argv[i]));
        }
        if (tamanhos.empty())
            tamanhos = {1000, 10000, 100000};
        return Bench(fs::absolute(argv[1]), fs::absolute(argv[2]), argv[3], tamanhos, log,
                     repeticoes, callgrind, tipoFila);
    } catch (const std::exception& e) {
        std::cerr << "replicorda_bench: " << e.what() << std::endl;
        return 1;
    }
}
