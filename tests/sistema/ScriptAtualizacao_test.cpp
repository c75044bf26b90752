// The restart script of an update, run for real by /bin/sh, under the service manager
// against a stand-in for systemctl (systemd does not run here) and outside it: one new
// build that exits at once with an error, and one that proves itself.

#include "Falsos.h"
#include "Processo.h"
#include "platform/Processos.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using test::GravaBytes;
using test::LeBytes;

// One unit whose process is the file $EXE; $ESTADO keeps its calls, its process id and
// whether that process ended.
const char* const SystemctlFalso = R"SH(#!/bin/sh
echo "$*" >> "$ESTADO/chamadas"
case "$1" in
start)
    rm -f "$ESTADO/saiu"
    ( "$EXE"; echo $? > "$ESTADO/saiu" ) < /dev/null > /dev/null 2>&1 &
    sleep 1
    [ ! -e "$ESTADO/saiu" ] ;;
is-active)
    [ -e "$ESTADO/pid" ] && [ ! -e "$ESTADO/saiu" ] ;;
stop)
    [ -e "$ESTADO/saiu" ] || kill "$(cat "$ESTADO/pid")" 2> /dev/null
    exit 0 ;;
esac
)SH";

// Stand-in builds: each notes that it ran. One that works leaves its proof (as at the end of
// a cycle that reached both databases) and, as the service, stays up until stopped; one
// that fails ends at once with an error.
std::string Build(const std::string& nome, bool roda) {
    return "#!/bin/sh\necho " + nome + " >> \"$ESTADO/rodou\"\n" +
           (roda ? "printf %s 1.0.123.65535 > \"$PROVA\"\n"
                   "[ \"$1\" = --once ] && exit 0\n"
                   "echo $$ > \"$ESTADO/pid\"\nexec sleep 60\n"
                 : "exit 1\n");
}

struct Caso {
    const char* nome;
    bool novoRoda;
    bool sobGerenciador;
};

// The script waits for the new build's proof and keeps the backup until then: without the
// proof it puts the old build back (and, under the service manager, starts it).
TEST(ScriptAtualizacaoTest, VoltaQuandoONovoNaoProvaUmCiclo) {
    const Caso casos[] = {{"gerenciadorNovoFalha", false, true},
                          {"gerenciadorNovoRoda", true, true},
                          {"consoleNovoFalha", false, false},
                          {"consoleNovoRoda", true, false}};
    test::PastaTemporaria raiz;
    fs::create_directory(raiz / "bin");
    GravaBytes(raiz / "bin" / "systemctl", SystemctlFalso);
    fs::permissions(raiz / "bin" / "systemctl", fs::perms::owner_all);
    const std::string caminho = (raiz / "bin").string() + ":" + std::getenv("PATH");

    struct Execucao {
        fs::path pasta, estado, exe, backup, script, marca, prova;
        test::ResultadoProcesso resultado;
    };
    std::vector<Execucao> execucoes;
    for (const auto& c : casos) {
        // A folder name with a blank, an accent and a quote, as the script must quote it.
        Execucao e;
        e.pasta = raiz / (std::string(c.nome) + " PDV d'Água");
        e.estado = raiz / (std::string(c.nome) + "-estado");
        fs::create_directories(e.pasta / "Temp");
        fs::create_directory(e.estado);
        e.exe = e.pasta / "replicorda";
        e.backup = e.pasta / "Replicorda_001";
        e.script = e.pasta / "Temp" / "AtuRepli.sh";
        e.marca = e.pasta / "Temp" / "AtuRepli.falha";
        e.prova = e.pasta / "Temp" / "AtuRepli.ok";
        GravaBytes(e.exe, Build("novo", c.novoRoda));
        GravaBytes(e.backup, Build("antigo", true));
        GravaBytes(e.prova, "1.0.123.65535"); // an old proof counts for nothing
        fs::permissions(e.exe, fs::perms::owner_all);
        fs::permissions(e.backup, fs::perms::owner_all);
        platform::ScriptAtualizacao dados;
        dados.executavel = e.exe;
        dados.backup = e.backup;
        dados.script = e.script;
        dados.marcaFalha = e.marca;
        dados.prova = e.prova;
        dados.versao = "1.0.123.65535";
        dados.falha = "1.0.123.65535 4242";
        dados.esperaSegundos = 130;
        dados.reiniciaServico = c.sobGerenciador;
        GravaBytes(e.script, platform::TextoScript(platform::LinhasScriptAtualizacao(dados)));
        execucoes.push_back(e);
    }
    // All at once: each waits a few seconds.
    std::vector<std::thread> linhas;
    for (auto& e : execucoes)
        linhas.emplace_back([&e, &caminho] {
            e.resultado =
                test::ExecutaProcesso({"/bin/sh", e.script.string()},
                                      {"PATH=" + caminho, "ESTADO=" + e.estado.string(),
                                       "EXE=" + e.exe.string(), "PROVA=" + e.prova.string()},
                                      "", e.estado);
        });
    for (auto& l : linhas)
        l.join();

    for (std::size_t i = 0; i < execucoes.size(); ++i) {
        const auto& c = casos[i];
        const auto& e = execucoes[i];
        EXPECT_EQ(e.resultado.codigoSaida, 0) << c.nome << ": " << e.resultado.saida;
        EXPECT_FALSE(fs::exists(e.script)) << c.nome; // deleted itself, last
        EXPECT_FALSE(fs::exists(e.prova)) << c.nome;
        EXPECT_FALSE(fs::exists(e.backup)) << c.nome; // deleted, or moved back into place
        const std::string chamadas =
            fs::exists(e.estado / "chamadas") ? LeBytes(e.estado / "chamadas") : "";
        if (c.novoRoda) {
            EXPECT_EQ(LeBytes(e.exe), Build("novo", true)) << c.nome;
            EXPECT_FALSE(fs::exists(e.marca)) << c.nome;
            EXPECT_EQ(LeBytes(e.estado / "rodou"), "novo\n") << c.nome;
            if (c.sobGerenciador) {
                EXPECT_EQ(chamadas.rfind("start tavreplicorda\n", 0), 0u) << c.nome << chamadas;
                EXPECT_EQ(chamadas.find("stop"), std::string::npos) << c.nome << chamadas;
            }
        } else {
            EXPECT_EQ(LeBytes(e.exe), Build("antigo", true)) << c.nome;
            EXPECT_EQ(LeBytes(e.marca), "1.0.123.65535 4242\n") << c.nome;
            // Outside the service manager the old build runs again when next started.
            EXPECT_EQ(LeBytes(e.estado / "rodou"), c.sobGerenciador ? "novo\nantigo\n" : "novo\n")
                << c.nome;
            if (c.sobGerenciador) {
                EXPECT_EQ(chamadas, "start tavreplicorda\nis-active --quiet tavreplicorda\nstop "
                                    "tavreplicorda\nstart tavreplicorda\n")
                    << c.nome;
            }
        }
        // Under the service manager the build left in place is the one running now.
        if (c.sobGerenciador) {
            EXPECT_FALSE(fs::exists(e.estado / "saiu")) << c.nome;
        } else {
            EXPECT_EQ(chamadas, "") << c.nome;
        }
        auto pid = fs::exists(e.estado / "pid") ? LeBytes(e.estado / "pid") : "";
        if (!pid.empty())
            ::kill(std::stoi(pid), SIGTERM);
    }
}

} // namespace
} // namespace replicorda
