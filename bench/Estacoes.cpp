/*
 * Load-tests a head office by running many real station processes against it and reporting what
 * they cost its Firebird server. It prepares two private servers, a PDV database and a folder per
 * station and a queue of entries, then starts the stations and goes through a busy phase, an idle
 * phase, single-entry latencies and a stampede. The phases share the same running stations, so
 * their order matters: each assumes that the one before has settled. Only after the stations have
 * stopped are their logs and status files read, and the results go to the console, a text report
 * and a data file. The return value says whether the run was free of losses and failures.
 */
#include "Estacoes.h"

#include "Cenarios.h"
#include "Chegadas.h"
#include "CofreTeste.h"
#include "ConexaoTeste.h"
#include "EstacaoTeste.h"
#include "Falsos.h"
#include "Medicao.h"
#include "Processo.h"
#include "ServidorFirebird.h"
#include "db/Conexao.h"
#include "db/Transacao.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "service/ModuloDados.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace replicorda::bench {
namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

// The line every cycle writes to the activity log once, as it reads its register.
constexpr std::string_view LinhaDoCiclo = "Capturando Nro do Caixa";

double Segundos(Relogio::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The process of a private server this program started: its child whose environment names
// the server's folder.
pid_t PidDo(const test::ServidorFirebird& servidor) {
    // Walks /proc, whose all-digit folder names are processes, and throws if no child matches. It
    // finds the server only while it is a direct child of this process.
    const std::string marca = "FIREBIRD=" + servidor.Pasta().string();
    for (const auto& item : fs::directory_iterator("/proc")) {
        const std::string nome = item.path().filename().string();
        if (nome.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = test::LeBytes(item.path() / "stat");
        // The second field is the command name in parentheses and may itself hold spaces or
        // parentheses, so parsing starts after the last one. From "4242 (firebird) S 4200" it
        // reads the state S and the parent 4200.
        auto fecha = stat.rfind(')');
        if (fecha == std::string::npos)
            continue;
        std::istringstream resto(stat.substr(fecha + 2));
        std::string estado;
        pid_t pai = 0;
        resto >> estado >> pai;
        if (pai != ::getpid())
            continue;
        // Variables are separated by NUL bytes. Comparing a whole variable keeps a folder whose
        // name merely begins like this one from matching.
        std::istringstream ambiente(test::LeBytes(item.path() / "environ"));
        for (std::string variavel; std::getline(ambiente, variavel, '\0');)
            if (variavel == marca)
                return static_cast<pid_t>(std::stol(nome));
    }
    throw std::runtime_error("The process of the server in " + servidor.Pasta().string() +
                             " was not found");
}

// Lines of every file under `pasta` (recursively) that hold `texto`.
long ContaLinhas(const fs::path& pasta, std::string_view texto) {
    // Counts lines, not occurrences: a line holding the text twice adds 1.
    long n = 0;
    ParaCadaLinha(pasta, [&](const std::string& linha) {
        if (linha.find(texto) != std::string::npos)
            ++n;
    });
    return n;
}

// Queue entries the activity logs under `pasta` show removed from the queue once applied,
// among those fed (codes up to `ultima`; the cycle's own parameter refresh comes later).
long RetiradasDaFila(const fs::path& pasta, long ultima) {
    constexpr std::string_view Linha = "Apagado Registro Na Tabela Exporta";
    constexpr std::string_view Codigo = "EXP_CODIGO = ";
    long n = 0;
    ParaCadaLinha(pasta, [&](const std::string& linha) {
        auto p = linha.find(Codigo);
        // Both markers must be on the same line, and the position is checked before it is used.
        // stol stops at the first character after the number. With ultima 2000, a line with
        // "EXP_CODIGO = 1999" counts and one with 2001 does not.
        if (linha.find(Linha) != std::string::npos && p != std::string::npos &&
            std::stol(linha.substr(p + Codigo.size())) <= ultima)
            ++n;
    });
    return n;
}

// The text of every error-log file of a station.
std::string ErrosDe(const fs::path& estacao) {
    // A station that has no log folder yields an empty text, which later counts as no errors.
    std::string texto;
    if (!fs::exists(estacao / "log"))
        return texto;
    // Takes files whose immediate folder is named "Erros", at whatever depth it lies, and converts
    // each from the ANSI code page before the text is searched.
    for (const auto& item : fs::recursive_directory_iterator(estacao / "log"))
        if (item.is_regular_file() && item.path().parent_path().filename() == "Erros")
            texto += platform::DeAnsi(test::LeBytes(item.path()));
    return texto;
}

long Ocorrencias(const std::string& texto, std::string_view procura) {
    long n = 0;
    // The search resumes one character further on, not after the match, so overlapping matches
    // would each count.
    for (auto p = texto.find(procura); p != std::string::npos; p = texto.find(procura, p + 1))
        ++n;
    return n;
}

// Entries of an error log: blocks of lines separated by an empty line.
long EntradasDeErro(const std::string& texto) {
    // An entry is counted at its first line, when the previous line was empty or there was none.
    // Lines "a", "b", "", "c" make 2 entries, and several empty lines in a row add nothing.
    long n = 0;
    bool dentro = false;
    std::istringstream linhas(texto);
    for (std::string linha; std::getline(linhas, linha);) {
        // The carriage return left over from a CRLF line end must not make an empty line look
        // full.
        const bool vazia = linha.find_first_not_of(" \r\t") == std::string::npos;
        if (!vazia && !dentro)
            ++n;
        dentro = !vazia;
    }
    return n;
}

// One station: `replicorda --console` in its folder, under its own host name. Stopped
// (SIGTERM, then SIGKILL after a while) when the benchmark ends; dies with it too.
class Estacao {
public:
    // unshare gives the process its own UTS namespace, so setting the host name there leaves the
    // machine's unchanged. Both unshare and the shell replace themselves through exec, so pid_
    // ends up being the service itself and the signals sent below reach it directly. A failed fork
    // throws; a failure in the child shows only as its exit.
    Estacao(std::string nome, fs::path pasta, const std::vector<std::string>& ambiente)
        : nome_(std::move(nome)), pasta_(std::move(pasta)) {
        std::vector<std::string> argumentos = {"/usr/bin/unshare", "--uts", "/bin/sh", "-c",
                                               "hostname " + nome_ +
                                                   " && exec ./replicorda --console"};
        // The argument and environment arrays are built before the fork, leaving the child nothing
        // but system calls to make. Allocating memory there could hang if another thread held the
        // heap's lock at the moment of the fork.
        auto variaveis = test::AmbienteCom(ambiente);
        auto envp = test::ParaExec(variaveis);
        auto argv = test::ParaExec(argumentos);
        const std::string saida = (pasta_ / "saida.txt").string();
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        // The child reads from /dev/null and sends its output and errors to saida.txt in its
        // folder. The chdir is what makes "./replicorda" resolve. Exit code 126 marks a failure of
        // this preparation, 127 a failed exec. It leaves by _exit so that the parent's buffers and
        // destructors are not run a second time.
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int entrada = ::open("/dev/null", O_RDONLY);
            int fd = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (entrada < 0 || fd < 0 || ::dup2(entrada, 0) < 0 || ::dup2(fd, 1) < 0 ||
                ::dup2(fd, 2) < 0 || ::chdir(pasta_.c_str()) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // Kills only a process that has not been waited for yet; once it has, the system may have
    // given its number to another process.
    ~Estacao() {
        if (pid_ > 0 && !terminou_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Estacao(const Estacao&) = delete;
    Estacao& operator=(const Estacao&) = delete;

    const std::string& Nome() const { return nome_; }
    const fs::path& Pasta() const { return pasta_; }

    // Whether it ended by itself (a failure ends the service).
    bool Terminou() {
        // Collects the exit status without blocking. After the first success the flag prevents
        // further calls on a process number that is no longer ours, which is why the other methods
        // ask here before they signal.
        if (!terminou_ && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            terminou_ = true;
        return terminou_;
    }
    void PedeParada() {
        if (!Terminou())
            ::kill(pid_, SIGTERM);
    }
    // Waits for it to stop; true when it stopped by itself or on the request.
    bool AguardaParada(std::chrono::seconds limite) {
        // Polls every 50 ms. The check after the loop catches a station that ended just at the
        // limit; only then is it killed and waited for, which leaves no zombie behind.
        const auto fim = Relogio::now() + limite;
        while (!Terminou() && Relogio::now() < fim)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Terminou())
            return true;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        terminou_ = true;
        return false;
    }
    int Status() const { return status_; }

private:
    std::string nome_;
    fs::path pasta_;
    pid_t pid_ = -1;
    bool terminou_ = false;
    int status_ = 0;
};

// Server CPU of `n` logins with their attachment and detachment, per login.
template <class Abre> double CpuPorLogin(pid_t servidor, int n, Abre abre) {
    // The abre callback must both open and close its connection, so that the detachment falls
    // within the two readings. All the server's CPU time in between is attributed to the logins,
    // so nothing else may be using it, and n must not be 0.
    const double antes = CpuDe(servidor);
    for (int i = 0; i < n; ++i)
        abre();
    return (CpuDe(servidor) - antes) / n;
}

struct Opcoes {
    int estacoes = 0;
    int segundos = 60;
    // Entries queued per register before the start; 0 leaves the queue unfed and the busy phase
    // empty.
    int fila = 100;
    bool despertar = false; // the head office's wake-up installed
    // When unset, the stations are not given the spread variable at all, which differs from giving
    // them 0; the report shows 0 in both cases.
    std::optional<int> espalharMs;
    int latencia = 100; // single entries of the latency phase
    int linger = 0;     // seconds the head office's server keeps the vault and database open
};

// Only --stations takes its value from the next argument; the others carry it after the equals
// sign. A repeated option overrides the earlier one, and text that is not a number makes stoi
// throw.
Opcoes LeOpcoes(const std::vector<std::string>& opcoes) {
    Opcoes o;
    for (std::size_t i = 0; i < opcoes.size(); ++i) {
        const std::string& a = opcoes[i];
        // Given as the last argument, without a value, it falls through to the unknown-option
        // error.
        if (a == "--stations" && i + 1 < opcoes.size())
            o.estacoes = std::stoi(opcoes[++i]);
        else if (a.rfind("--seconds=", 0) == 0)
            o.segundos = std::stoi(a.substr(10));
        else if (a.rfind("--backlog=", 0) == 0)
            o.fila = std::stoi(a.substr(10));
        else if (a == "--wakeup")
            o.despertar = true;
        else if (a.rfind("--spread-ms=", 0) == 0)
            o.espalharMs = std::stoi(a.substr(12));
        else if (a.rfind("--latency=", 0) == 0)
            o.latencia = std::stoi(a.substr(10));
        else if (a.rfind("--linger=", 0) == 0)
            o.linger = std::stoi(a.substr(9));
        else
            throw std::invalid_argument("Unknown option for --stations: " + a);
    }
    // estacoes starts at 0, so leaving --stations out is refused here too. The upper limit keeps
    // station names such as BENCH007 at three digits.
    if (o.estacoes < 1 || o.estacoes > 999 || o.segundos < 1 || o.fila < 0 ||
        o.espalharMs.value_or(0) < 0 || o.latencia < 0 || o.linger < 0)
        throw std::invalid_argument("--stations needs K from 1 to 999, --seconds=S at least 1, "
                                    "and --backlog=N, --spread-ms=N and --latency=N not "
                                    "negative");
    return o;
}

} // namespace

// Setup failures are thrown; a run that completes returns 0 or 1 by the conditions at the end. The
// servico path is the executable that every station runs.
int Estacoes(const fs::path& servico, const fs::path& pastaSaida,
             const std::vector<std::string>& argumentos) {
    const Opcoes o = LeOpcoes(argumentos);
    if (::geteuid() != 0)
        throw std::runtime_error("--stations needs root: every station gets a UTS namespace "
                                 "and a host name of its own");

    std::cout << "Starting the head office's and the stations' private Firebird servers..."
              << std::endl;
    // Two servers keep the PDV databases' work out of the head office's CPU figures. They are
    // declared before the stations and so destroyed after them: even when an exception ends the
    // run, the station processes are killed first.
    test::ServidorFirebird central;
    test::ServidorFirebird loja;
    const pid_t pidCentral = PidDo(central);

    // The head office: the password vault and the server database with its catalogue.
    test::GuardaSenhaNoCofre(central, central.Senha("ZAVRE"));
    const fs::path base =
        central.CriaBanco(central.PastaDados() / "servidor.fdb", test::Fixture("servidor.sql"));
    central.ExecutaScript(base, ScriptCatalogo());
    if (o.linger > 0) {
        // Without it the server closes a database at its last detachment, and an attachment
        // that arrives meanwhile waits for the close to finish.
        const std::string linger =
            "ALTER DATABASE SET LINGER TO " + std::to_string(o.linger) + ";\n";
        central.ExecutaScript(central.CaminhoAliasSenha(), linger, "SYSDBA");
        central.ExecutaScript(base, linger);
    }
    if (o.despertar) {
        // As the head office's DBA would: the script the executable prints, through isql.
        const auto script =
            test::ExecutaProcesso({servico.string(), "--wakeup-sql"}, {}, "", central.Pasta());
        // Going on after a failure would measure stations without the wake-up while the report
        // says it was installed.
        if (script.codigoSaida != 0)
            throw std::runtime_error("replicorda --wakeup-sql failed: " + script.saida);
        central.ExecutaScript(base, script.saida);
    }

    // What a login costs the head office's server, with the server otherwise quiet.
    constexpr int Logins = 40;
    // The connection is a local of the lambda, so each call logs in and out once. This runs before
    // the stations start, while the server has no other load.
    const double cpuLoginServidor =
        CpuPorLogin(pidCentral, Logins, [&] { test::ConexaoTeste c(central, base); });
    // The vault is attached through its alias as SYSDBA, and closed explicitly so that each call
    // pays for a whole login and detachment.
    const double cpuLoginCofre = CpuPorLogin(pidCentral, Logins, [&] {
        db::Conexao cofre;
        db::Transacao transacao(cofre, {});
        cofre.DefineTransacaoPadrao(transacao);
        cofre.DefineOpcoes({.usuario = "SYSDBA",
                            .senha = central.Senha("SYSDBA"),
                            .conjuntoCaracteres = "WIN1252"});
        cofre.DefineTexto(central.Endereco("Senha_Gestaro"));
        cofre.Abre();
        cofre.ForcaFecha();
    });

    // The stations: a PDV database each on the second server, a folder each.
    std::cout << "Preparing " << o.estacoes << " stations..." << std::endl;
    // The two passwords belong to different servers: the PDV one comes from loja, the vault one
    // from central.
    std::vector<std::string> ambiente = {
        "NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + loja.Senha("ZAVRE"),
        "REPLICORDA_SENHA_COFRE=" + central.Senha("SYSDBA")};
    if (o.espalharMs)
        ambiente.push_back("REPLICORDA_DESPERTAR_ESPALHAR_MS=" + std::to_string(*o.espalharMs));
    std::vector<std::pair<std::string, fs::path>> pastas;
    std::vector<fs::path> pdvs;
    std::string fila;
    // Here i is the register number, and pdvs receives the databases in that order. Chegadas
    // relies on it, as it looks for register i at position i - 1.
    for (int i = 1; i <= o.estacoes; ++i) {
        std::ostringstream nome;
        nome << "BENCH" << std::setw(3) << std::setfill('0') << i;
        const fs::path pasta = central.Pasta() / "estacoes" / nome.str();
        fs::create_directories(pasta);
        std::error_code erro;
        // A hard link saves a copy of the executable per station. It fails across file systems,
        // for example; the error_code form then reports that instead of throwing, and the file is
        // copied.
        fs::create_hard_link(servico, pasta / "replicorda", erro);
        if (erro)
            fs::copy_file(servico, pasta / "replicorda");
        const fs::path pdv = loja.CriaBanco(loja.PastaDados() / ("pdv" + nome.str() + ".fdb"),
                                            test::Fixture("pdv.sql"));
        test::RegistraEstacao(loja, pdv, nome.str(), i);
        loja.ExecutaScript(pdv, ScriptChegadas());
        pdvs.push_back(pdv);
        test::GravaSysemp(pasta, loja.Porta(), pdv.string(), central.Porta(), base.string());
        // The file is named after the host name the station will run under. The 5 s pause set here
        // is assumed again further down, in the start of the idle window, in the divisor of the
        // extrapolation and in the report's wording, so they must change together. The cycle and
        // removal counts are read from the activity log.
        platform::GravaArquivo(
            pasta / (nome.str() + ".ini"),
            platform::ParaAnsi("[Replicorda]\r\nSegundos Atrazo=0\r\n"
                               "Segundos Aguardar Após Leitura=5\r\nLog Atividades=1\r\n"));
        pastas.emplace_back(nome.str(), pasta);
        if (o.fila > 0)
            fila += ScriptFila(o.fila, i, Tipo::Mistura);
    }
    // Run before any station starts, so that they all meet a full queue.
    if (!fila.empty())
        central.ExecutaScript(base, fila);
    // The highest code fed, or 0 for an empty queue. It separates the fed entries from those
    // queued later, by the stations themselves or by the latency and stampede phases, which must
    // not enter the balance of lost entries.
    const std::string ultimaDaFila =
        test::LinhasDe(central, base, "SELECT COALESCE(MAX(EXP_CODIGO), 0) FROM EXPORTAPAF").at(0);
    const std::string contaFila =
        "SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CODIGO <= " + ultimaDaFila;
    // Counted in the database rather than computed from the options, so the balance at the end
    // rests on what is really there.
    const long alimentadas = std::stol(test::LinhasDe(central, base, contaFila).at(0));

    // The run: the fed queue drains first (busy), then the stations only cycle (idle).
    std::cout << "Running " << o.estacoes << " stations for " << o.segundos << " s..." << std::endl;
    std::vector<std::unique_ptr<Estacao>> estacoes;
    // The clock and the CPU are read before the first process starts, so the stations' start-up is
    // part of the busy phase.
    const auto inicio = Relogio::now();
    const double cpu0 = CpuDe(pidCentral);
    for (const auto& [nome, pasta] : pastas)
        estacoes.push_back(std::make_unique<Estacao>(nome, pasta, ambiente));
    const auto fimPrevisto = inicio + std::chrono::seconds(o.segundos);
    long pendentes = alimentadas;
    auto fimOcupado = inicio;
    // The queue is looked at once a second, so the end of the busy phase is known to about a
    // second, and these small queries are part of the CPU measured. With nothing queued the loop
    // does not run and the busy time is 0. If the planned time runs out first, the entries left
    // show as still queued.
    while (pendentes > 0 && Relogio::now() < fimPrevisto) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        pendentes = std::stol(test::LinhasDe(central, base, contaFila).at(0));
        fimOcupado = Relogio::now();
    }
    const double cpuOcupado = CpuDe(pidCentral) - cpu0;
    const double segundosOcupado = Segundos(fimOcupado - inicio);
    long ciclosOcupado = 0;
    for (const auto& e : estacoes)
        ciclosOcupado += ContaLinhas(e->Pasta() / "log", LinhaDoCiclo);
    // Every station ends the cycle that emptied its queue within a pause or so.
    const auto inicioOcioso =
        std::max(fimOcupado + std::chrono::seconds(6), Relogio::now() + std::chrono::seconds(1));
    std::this_thread::sleep_until(inicioOcioso);
    auto contaCiclos = [&] {
        long n = 0;
        for (const auto& e : estacoes)
            n += ContaLinhas(e->Pasta() / "log", LinhaDoCiclo);
        return n;
    };
    // CPU first, then the cycle count, and the same order at the end of the window. The time spent
    // reading logs thus shifts both figures alike instead of stretching one of them.
    const double cpuOcioso0 = CpuDe(pidCentral);
    const long ciclos0 = contaCiclos();
    // The idle window lasts at least 15 s, even past the planned end. With --seconds=60 and a
    // queue emptied at 58 s, it runs from 64 s to 79 s.
    const auto fimOcioso = std::max(fimPrevisto, inicioOcioso + std::chrono::seconds(15));
    std::this_thread::sleep_until(fimOcioso);
    const double cpuOcioso = CpuDe(pidCentral) - cpuOcioso0;
    const long ciclosOciosos = contaCiclos() - ciclos0;
    const double segundosOciosos = Segundos(Relogio::now() - inicioOcioso);

    // Then single entries at random moments for random registers, and the stampede. Bar
    // codes past those of the fed queue's first entries, one of its own per entry.
    std::cout << "Latency: " << o.latencia << " single entries..." << std::endl;
    // Opened only now, so the clock offset is measured close to its use. These connections go to
    // the second server and do not add to the head office's count.
    Chegadas chegadas(loja, pdvs);
    Central sede{central, base, pidCentral};
    std::mt19937 sorteio(std::random_device{}());
    // Entry i uses bar code 18000 + i, so up to 1,999 entries stay below 19999, the one the
    // stampede uses. A shared code could let an earlier arrival be taken for a later one.
    const Latencias latencia = MedeLatencia(sede, chegadas, o.estacoes, o.latencia, 18000,
                                            std::chrono::seconds(30), sorteio);
    std::cout << "Stampede: one transaction for " << o.estacoes << " registers..." << std::endl;
    // Gives the stations time to finish with the last single entries before the stampede takes its
    // first CPU reading.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Estouro estouro =
        MedeEstouro(sede, chegadas, o.estacoes, 19999, std::chrono::seconds(60));

    // Must be counted before the stop requests, after which an early end can no longer be told
    // from an obedient one.
    int terminaramSozinhas = 0;
    for (auto& e : estacoes)
        if (e->Terminou())
            ++terminaramSozinhas;
    // All are asked first and waited for afterwards, so they shut down side by side rather than
    // one after another.
    for (auto& e : estacoes)
        e->PedeParada();
    int naoPararam = 0;
    for (auto& e : estacoes)
        if (!e->AguardaParada(std::chrono::seconds(30)))
            ++naoPararam;
    const double segundosTotal = Segundos(Relogio::now() - inicio);

    // What the stations recorded.
    long errosTotal = 0, conflitos = 0, deadlocks = 0, aplicadas = 0, ciclos = 0, falhas = 0;
    for (const auto& e : estacoes) {
        const std::string erros = ErrosDe(e->Pasta());
        errosTotal += EntradasDeErro(erros);
        // These count occurrences, not entries: an error entry that holds both phrases adds to
        // both, and one that repeats a phrase adds more than once.
        conflitos += Ocorrencias(erros, "lock conflict");
        deadlocks += Ocorrencias(erros, "deadlock");
        aplicadas += RetiradasDaFila(e->Pasta() / "log", std::stol(ultimaDaFila));
        ciclos += ContaLinhas(e->Pasta() / "log", LinhaDoCiclo);
        // The last argument makes the parser return a discarded value instead of throwing, so a
        // status file that is not valid JSON counts as a failed station. Valid JSON without an
        // outcome does not.
        const auto estado = nlohmann::json::parse(
            test::LeBytes(e->Pasta() / (e->Nome() + ".status.json")), nullptr, false);
        if (estado.is_discarded() ||
            estado.value("/last_cycle/outcome"_json_pointer, std::string()) == "failed")
            ++falhas;
    }
    const long restantes = std::stol(test::LinhasDe(central, base, contaFila).at(0));
    // Every fed entry should be either still queued or logged as removed. With 500 fed, 20 queued
    // and 478 logged, 2 are lost.
    const long perdidas = alimentadas - restantes - aplicadas;

    // CPU seconds per cycle here, and CPU seconds per second, that is cores, on the next line.
    // Both fall back to 0 when the window saw no cycle or no time.
    const double porCicloOcioso = ciclosOciosos > 0 ? cpuOcioso / ciclosOciosos : 0;
    const double taxaOciosa = segundosOciosos > 0 ? cpuOcioso / segundosOciosos : 0;
    // What the entries cost: the busy time's server CPU less what its cycles would have cost
    // idle.
    const double cpuEntradas = cpuOcupado - porCicloOcioso * static_cast<double>(ciclosOcupado);
    const long aplicadasFila = alimentadas - restantes;
    const double login = cpuLoginServidor + cpuLoginCofre;

    std::ostringstream r;
    const std::string modo = o.despertar ? "wake-up installed, spread " +
                                               std::to_string(o.espalharMs.value_or(0)) + " ms"
                                         : "no wake-up";
    const std::string comLinger =
        o.linger > 0 ? ", linger " + std::to_string(o.linger) + " s" : std::string();
    // The idle rate per station, in CPU seconds an hour: 0.5 cores over 50 stations give 0.5 *
    // 3600 / 50 = 36.
    const double cpuHoraEstacao = taxaOciosa * 3600 / o.estacoes;
    // Takes off what the stations would have used anyway. With 900 ms measured over a 3 s window
    // at an idle rate of 0.1 cores, 900 - 300 = 600 ms remain.
    const double cpuEstouroLiquido = estouro.cpuMs - 1000 * taxaOciosa * estouro.janelaS;
    const int naoChegaram =
        (latencia.enviadas - latencia.chegaram) + (estouro.estacoes - estouro.chegaram);
    // Two Markdown tables, each of whose value rows must follow the order of its heading. Times
    // are kept in seconds and multiplied by 1000 where a column is in ms. The first extrapolation
    // takes one cycle per 5 s pause: at 0.02 s a cycle, 200 stations need 200 * 0.02 / 5 = 0.8
    // cores. The later one uses the measured rate instead and so includes the cycles' real length.
    r << "Head office under K = " << o.estacoes
      << " stations (`replicorda --console`, 5 s INI pause, " << modo << comLinger << "), "
      << o.segundos << " s planned, " << Fixo(segundosTotal, 1) << " s run; queue fed: " << o.fila
      << " entries of the mix per register (" << alimentadas << " in all).\n"
      << "Head office server CPU only (the PDV databases are on a second server).\n\n"
      << "| K | busy s | entries applied | server CPU ms/entry | idle s | idle station-cycles "
         "| server CPU ms/idle station-cycle | server cores busy when idle | login+attach ms "
         "(server / vault) | logins' share of an idle cycle | error entries | lock conflicts "
         "| deadlocks | failed cycles | stations ended early | entries lost |\n"
      << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
      << "| " << o.estacoes << " | " << Fixo(segundosOcupado, 1) << " | " << aplicadasFila << " | "
      << (aplicadasFila > 0 ? Fixo(1000 * cpuEntradas / aplicadasFila, 2) : "-") << " | "
      << Fixo(segundosOciosos, 1) << " | " << ciclosOciosos << " | "
      << Fixo(1000 * porCicloOcioso, 1) << " | " << Fixo(taxaOciosa, 3) << " | "
      << Fixo(1000 * cpuLoginServidor, 1) << " / " << Fixo(1000 * cpuLoginCofre, 1) << " | "
      << (porCicloOcioso > 0 ? Fixo(100 * login / porCicloOcioso, 0) + " %" : "-") << " | "
      << errosTotal << " | " << conflitos << " | " << deadlocks << " | " << falhas << " | "
      << terminaramSozinhas << " | " << perdidas << " |\n\n"
      << "Cycles in all: " << ciclos << "; entries still queued: " << restantes
      << "; stations that did not stop on request: " << naoPararam << ".\n"
      << "Extrapolated at a 5 s pause (idle): 200 stations " << Fixo(200 * porCicloOcioso / 5.0, 2)
      << " cores, 1,000 stations " << Fixo(1000 * porCicloOcioso / 5.0, 2)
      << " cores of the head office's server.\n\n"
      << "| K | wake-up | idle s | idle station-cycles | server CPU s per idle station-hour "
         "| latency entries arrived | latency median ms | p99 ms | worst ms | stampede: all K "
         "present s | first / median arrival s | stampede server CPU ms (less idle) | per "
         "register ms | head office connections before / peak | not arrived |\n"
      << "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
      << "| " << o.estacoes << " | " << modo << " | " << Fixo(segundosOciosos, 1) << " | "
      << ciclosOciosos << " | " << Fixo(cpuHoraEstacao, 3) << " | " << latencia.chegaram << "/"
      << latencia.enviadas << " | " << Fixo(latencia.medianaMs, 0) << " | "
      << Fixo(latencia.p99Ms, 0) << " | " << Fixo(latencia.piorMs, 0) << " | "
      << Fixo(estouro.ultimaS, 2) << " | " << Fixo(estouro.primeiraS, 2) << " / "
      << Fixo(estouro.medianaS, 2) << " | " << Fixo(cpuEstouroLiquido, 0) << " | "
      << Fixo(cpuEstouroLiquido / o.estacoes, 1) << " | " << estouro.conexoesAntes << " / "
      << estouro.picoConexoes << " | " << naoChegaram << " |\n\n"
      << "Idle, from the window's rate: 1,000 stations " << Fixo(1000 * cpuHoraEstacao / 3600, 3)
      << " cores of the head office's server. Stampede window " << Fixo(estouro.janelaS, 1)
      << " s (" << Fixo(estouro.cpuMs, 0) << " ms of server CPU before the idle rate's share). "
      << "PDV server clock offset " << Fixo(chegadas.DesvioMs(), 1) << " ms, read in "
      << Fixo(chegadas.IdaVoltaMs(), 2) << " ms.\n";
    std::cout << "\n" << r.str();
    fs::create_directories(pastaSaida);
    // Keeps runs of different setups apart, as in estacoes-50-despertar-200-linger.txt. The
    // linger's length is not part of the name.
    const std::string sufixo =
        (o.despertar ? "-despertar-" + std::to_string(o.espalharMs.value_or(0)) : "") +
        (o.linger > 0 ? "-linger" : "");
    const fs::path arquivo =
        pastaSaida / ("estacoes-" + std::to_string(o.estacoes) + sufixo + ".txt");
    // A repeated run with the same setup replaces this report, while the data file below is
    // appended to and gathers all runs.
    std::ofstream(arquivo) << r.str();
    // One line per run for bench/despertar.gp: K, wake-up (0/1), spread ms, idle server CPU
    // s per station-hour, latency median, p99 and worst ms, stampede s until all present,
    // server CPU ms per idle station-cycle (0: no cycle in the idle window).
    std::ofstream(pastaSaida / "despertar.dat", std::ios::app)
        << o.estacoes << ' ' << (o.despertar ? 1 : 0) << ' ' << o.espalharMs.value_or(0) << ' '
        << Fixo(cpuHoraEstacao, 4) << ' ' << Fixo(latencia.medianaMs, 0) << ' '
        << Fixo(latencia.p99Ms, 0) << ' ' << Fixo(latencia.piorMs, 0) << ' '
        << Fixo(estouro.ultimaS, 2) << ' ' << Fixo(1000 * porCicloOcioso, 1) << '\n';
    std::cout << "\nWritten to " << arquivo.string() << "\n";
    // Entries still queued, other logged errors and stations that had to be killed appear in the
    // report but do not change the result.
    return perdidas == 0 && falhas == 0 && terminaramSozinhas == 0 && deadlocks == 0 &&
                   conflitos == 0 && naoChegaram == 0
               ? 0
               : 1;
}

} // namespace replicorda::bench
