/*
 * Runs the service as two child processes on one private Firebird server, one without a growth
 * limit and one with it, and follows their resident memory over many cycles. Inicia sets up and
 * starts each station; the loop in Soak then polls both, reading progress from a database
 * generator and memory from /proc. Samples collect in each Corrida, and the report is rebuilt from
 * them and from the service's logs. A station that ends by itself aborts the run, while one that
 * reaches its count is killed.
 */
#include "Soak.h"

#include "CofreTeste.h"
#include "ConexaoTeste.h"
#include "EstacaoTeste.h"
#include "Falsos.h"
#include "Processo.h"
#include "ServidorFirebird.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace replicorda::bench {
namespace {

namespace fs = std::filesystem;

// The figure is in kB and stol skips the blanks before it: "VmRSS:   20480 kB" gives 20480. A
// process that is gone gives 0.
long RssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string linha; std::getline(status, linha);)
        if (linha.rfind("VmRSS:", 0) == 0)
            return std::stol(linha.substr(6));
    return 0;
}

// One station run: its databases, its folder, its process.
struct Corrida {
    std::string nome;
    // MiB of growth handed to the service; 0 for the run with restarts off.
    std::int64_t limiteMiB = 0;
    fs::path pasta, base, pdv;
    pid_t pid = -1;
    long reinicios = 0;
    std::vector<long> rssKb; // at 0 (after the first cycle), 1,000, 2,000... cycles
    // Generator value at the first sample, from which cycles are counted; -1 until the first cycle
    // has ended.
    long ciclosBase = -1;
    bool terminou = false;
};

// A step of 0 reads the generator without moving it, so polling doesn't disturb the count.
long Gerador(test::ServidorFirebird& servidor, const fs::path& base) {
    return std::stol(
        test::LinhasDe(servidor, base, "SELECT GEN_ID(GEN_EXPORTAPAF, 0) FROM RDB$DATABASE").at(0));
}

// Each station gets its own copy of the program, its own settings and its own folder, so the logs
// of the two runs stay apart.
void Inicia(Corrida& c, test::ServidorFirebird& servidor, const fs::path& servico) {
    fs::create_directories(c.pasta);
    fs::copy_file(servico, c.pasta / "replicorda", fs::copy_options::overwrite_existing);
    test::GravaSysemp(c.pasta, servidor.Porta(), c.pdv.string(), servidor.Porta(), c.base.string());
    // Zero pauses make the cycles follow one another at once. The text has an accented letter,
    // hence the conversion to the Windows code page.
    platform::GravaArquivo(c.pasta / (test::NomeEstacaoDestaMaquina() + ".ini"),
                           platform::ParaAnsi("[Replicorda]\r\nSegundos Atrazo=0\r\n"
                                              "Segundos Aguardar Após Leitura=0\r\n"
                                              "Log Atividades=0\r\n"));
    auto variaveis =
        test::AmbienteCom({"NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
                           "REPLICORDA_SENHA_COFRE=" + servidor.Senha("SYSDBA"),
                           "REPLICORDA_LIMITE_CRESCIMENTO_MIB=" + std::to_string(c.limiteMiB)});
    std::vector<std::string> argumentos = {(c.pasta / "replicorda").string(), "--console"};
    // Both arrays are built before the fork, so that the child allocates nothing between fork and
    // exec.
    auto envp = test::ParaExec(variaveis);
    auto argv = test::ParaExec(argumentos);
    const std::string saida = (c.pasta / "saida.txt").string();
    c.pid = ::fork();
    if (c.pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (c.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child takes its input from /dev/null and sends both outputs to saida.txt. Exit code
        // 126 means this preparation failed, 127 that the program could not be executed.
        int entrada = ::open("/dev/null", O_RDONLY);
        int fd = ::open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (entrada < 0 || fd < 0 || ::dup2(entrada, 0) < 0 || ::dup2(fd, 1) < 0 ||
            ::dup2(fd, 2) < 0 || ::chdir(c.pasta.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

// kB to MB with two decimals: 1536 gives "1.50".
std::string Mb(long kb) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << static_cast<double>(kb) / 1024;
    return s.str();
}

} // namespace

int Soak(const fs::path& servico, const fs::path& pastaSaida,
         const std::vector<std::string>& opcoes) {
    long ciclos = 0;
    std::int64_t limite = 4;
    long passo = 1000;
    for (std::size_t i = 0; i < opcoes.size(); ++i) {
        // The count is the next argument, so the index moves on past it. The other two carry their
        // value after the "=", and both prefixes are 8 characters long.
        if (opcoes[i] == "--soak" && i + 1 < opcoes.size())
            ciclos = std::stol(opcoes[++i]);
        else if (opcoes[i].rfind("--every=", 0) == 0)
            passo = std::stol(opcoes[i].substr(8));
        else if (opcoes[i].rfind("--limit=", 0) == 0)
            limite = std::stoll(opcoes[i].substr(8));
        else
            throw std::invalid_argument("Unknown option for --soak: " + opcoes[i]);
    }
    // At least one full step must fit, so that there is a sample to compare with the first.
    if (passo < 1 || ciclos < passo || limite < 1)
        throw std::invalid_argument("--soak needs N of at least --every=K (default 1000), K at "
                                    "least 1 and --limit=MIB at least 1");

    std::cout << "Starting a private Firebird server..." << std::endl;
    test::ServidorFirebird servidor;
    test::GuardaSenhaNoCofre(servidor, servidor.Senha("ZAVRE"));
    std::vector<Corrida> corridas(2);
    corridas[0].nome = "restart off";
    corridas[1].nome = "restart past " + std::to_string(limite) + " MiB";
    corridas[1].limiteMiB = limite;
    // Separate databases per station: each generator then counts the cycles of one run.
    for (std::size_t i = 0; i < corridas.size(); ++i) {
        auto& c = corridas[i];
        const auto n = std::to_string(i);
        c.base = servidor.CriaBanco(servidor.PastaDados() / ("servidor" + n + ".fdb"),
                                    test::Fixture("servidor.sql"));
        c.pdv = servidor.CriaBanco(servidor.PastaDados() / ("pdv" + n + ".fdb"),
                                   test::Fixture("pdv.sql"));
        test::RegistraEstaMaquina(servidor, c.pdv);
        c.pasta = servidor.Pasta() / ("estacao" + n);
        Inicia(c, servidor, servico);
    }
    const auto inicio = std::chrono::steady_clock::now();
    // The report so far: rewritten after every sample, so that a run cut short still
    // leaves its figures.
    const auto relatorio = [&] {
        const double segundos =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        long feitos = 0;
        // The first sample stands for cycle 0: 4 samples with a step of 1000 mean 3000 cycles. A
        // run without samples gives a negative number, which max discards. The run furthest ahead
        // sets the figure.
        for (const auto& c : corridas)
            feitos = std::max(feitos, (static_cast<long>(c.rssKb.size()) - 1) * passo);
        for (auto& c : corridas) {
            // The logs are read whole on each report, so the count starts again from zero.
            c.reinicios = 0;
            std::string atividade;
            if (!fs::exists(c.pasta / "log"))
                continue;
            for (const auto& f : fs::recursive_directory_iterator(c.pasta / "log"))
                if (f.is_regular_file() && f.path().parent_path().filename() == "Atividade")
                    atividade += test::LeBytes(f.path());
            for (auto p = atividade.find("Reiniciando: "); p != std::string::npos;
                 p = atividade.find("Reiniciando: ", p + 1))
                ++c.reinicios;
        }

        std::ostringstream r;
        r << "Replicorda soak: " << feitos << " of " << ciclos
          << " cycles with pause 0 and nothing queued (each cycle attaches to the PDV\n"
          << "database, the server database and the vault), two stations side by side on one\n"
          << "private Firebird server, " << std::fixed << std::setprecision(0) << segundos
          << " s. Resident memory (VmRSS, MB) after the first cycle and every " << passo
          << " cycles.\n\n"
          << std::setw(8) << "cycles";
        for (const auto& c : corridas)
            r << std::setw(26) << c.nome;
        r << "\n";
        std::ofstream dat(pastaSaida / "soak.dat");
        // Row i is the same cycle count for both runs, and the one that is behind shows "-".
        for (std::size_t i = 0; i < corridas[0].rssKb.size() || i < corridas[1].rssKb.size(); ++i) {
            // The text table keeps each tenth sample and the last one of each run; soak.dat
            // receives them all.
            const bool linhaTabela = i % 10 == 0 || i + 1 == corridas[0].rssKb.size() ||
                                     i + 1 == corridas[1].rssKb.size();
            if (linhaTabela)
                r << std::setw(8) << static_cast<long>(i) * passo;
            dat << static_cast<long>(i) * passo;
            for (const auto& c : corridas) {
                const std::string v = i < c.rssKb.size() ? Mb(c.rssKb[i]) : "-";
                if (linhaTabela)
                    r << std::setw(26) << v;
                dat << "\t" << v;
            }
            if (linhaTabela)
                r << "\n";
            dat << "\n";
        }
        r << "\n";
        for (const auto& c : corridas) {
            if (c.rssKb.empty())
                continue;
            const long primeiro = c.rssKb.front(), ultimo = c.rssKb.back();
            long maximo = 0;
            for (long k : c.rssKb)
                maximo = std::max(maximo, k);
            r << c.nome << ": " << Mb(primeiro) << " MB after the first cycle, " << Mb(ultimo)
              << " MB at the end (" << (ultimo >= primeiro ? "+" : "") << Mb(ultimo - primeiro)
              << " MB), highest " << Mb(maximo) << " MB; planned restarts: " << c.reinicios << "\n";
        }
        std::ofstream(pastaSaida / ("soak-" + std::to_string(ciclos) + ".txt")) << r.str();
        return r.str();
    };
    std::cout << "Two stations cycling with pause 0 until " << ciclos << " cycles each..."
              << std::endl;
    for (;;) {
        bool todas = true;
        for (auto& c : corridas) {
            if (c.terminou)
                continue;
            int status = 0;
            // WNOHANG only looks, without waiting. An ended process counts as a failure here, so a
            // planned restart has to keep the same pid. The status shown is the raw one: exit code
            // 127 appears as 32512.
            if (::waitpid(c.pid, &status, WNOHANG) == c.pid)
                throw std::runtime_error(c.nome + ": the service ended (status " +
                                         std::to_string(status) + "); see " +
                                         (c.pasta / "saida.txt").string());
            const long feitos = Gerador(servidor, c.base);
            if (c.ciclosBase < 0) {
                if (feitos >= 1) { // the first cycle has ended: the base
                    c.ciclosBase = feitos;
                    c.rssKb.push_back(RssKb(c.pid));
                }
            } else if (feitos - c.ciclosBase >= static_cast<long>(c.rssKb.size()) * passo) {
                // The next sample is due at size times step: with one sample and a step of 1000,
                // at 1000 cycles past the base. One pass takes one sample at most, so a run that
                // jumped several steps catches up over the next passes.
                c.rssKb.push_back(RssKb(c.pid));
                relatorio();
                // Sizes 11, 21 and so on: one progress line per ten steps.
                if (c.rssKb.size() % 10 == 1)
                    std::cout << "  " << c.nome << ": " << (c.rssKb.size() - 1) * passo
                              << " cycles, RSS " << Mb(c.rssKb.back()) << " MB" << std::endl;
            }
            // Tested after the sampling, so a sample due at the last cycle is taken while the
            // process still exists. The wait after the kill reaps the child.
            if (c.ciclosBase >= 0 && feitos - c.ciclosBase >= ciclos) {
                ::kill(c.pid, SIGKILL);
                ::waitpid(c.pid, nullptr, 0);
                c.terminou = true;
            }
            todas = todas && c.terminou;
        }
        if (todas)
            break;
        // Progress is seen at this interval, so a sample may come slightly after its nominal
        // cycle.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Rebuilt once more after both runs have stopped, so the restart counts cover the complete
    // logs.
    std::cout << "\n" << relatorio();
    std::cout << "\nWritten to " << (pastaSaida / ("soak-" + std::to_string(ciclos) + ".txt"))
              << "\n";
    return 0;
}

} // namespace replicorda::bench
