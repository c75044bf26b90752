// The restart script of an update under the service manager, run for real by /bin/sh
// against a stand-in for systemctl (systemd does not run here): one new build that exits at
// once with an error, and one that runs.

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

// Stand-in builds: each notes that it ran; one that runs stays up until stopped.
std::string Build(const std::string& nome, bool roda) {
    return "#!/bin/sh\necho " + nome + " >> \"$ESTADO/rodou\"\n" +
           (roda ? "echo $$ > \"$ESTADO/pid\"\nexec sleep 60\n" : "exit 1\n");
}

struct Caso {
    const char* nome;
    bool novoRoda;
};

TEST(ScriptAtualizacaoTest, SobOGerenciadorVoltaQuandoONovoNaoInicia) {
    const Caso casos[] = {{"novoFalha", false}, {"novoRoda", true}};
    test::PastaTemporaria raiz;
    fs::create_directory(raiz / "bin");
    GravaBytes(raiz / "bin" / "systemctl", SystemctlFalso);
    fs::permissions(raiz / "bin" / "systemctl", fs::perms::owner_all);
    const std::string caminho = (raiz / "bin").string() + ":" + std::getenv("PATH");

    struct Execucao {
        fs::path pasta, estado, exe, backup, script, marca;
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
        GravaBytes(e.exe, Build("novo", c.novoRoda));
        GravaBytes(e.backup, Build("antigo", true));
        fs::permissions(e.exe, fs::perms::owner_all);
        fs::permissions(e.backup, fs::perms::owner_all);
        GravaBytes(e.script,
                   platform::TextoScript(platform::LinhasScriptAtualizacao(
                       {e.exe, e.backup, e.script, e.marca, "1.0.123.65535 4242", true})));
        execucoes.push_back(e);
    }
    // Both at once: each waits about ten seconds.
    std::vector<std::thread> linhas;
    for (auto& e : execucoes)
        linhas.emplace_back([&e, &caminho] {
            e.resultado = test::ExecutaProcesso(
                {"/bin/sh", e.script.string()},
                {"PATH=" + caminho, "ESTADO=" + e.estado.string(), "EXE=" + e.exe.string()}, "",
                e.estado);
        });
    for (auto& l : linhas)
        l.join();

    for (std::size_t i = 0; i < execucoes.size(); ++i) {
        const auto& c = casos[i];
        const auto& e = execucoes[i];
        EXPECT_EQ(e.resultado.codigoSaida, 0) << c.nome << ": " << e.resultado.saida;
        EXPECT_FALSE(fs::exists(e.script)) << c.nome; // deleted itself, last
        EXPECT_FALSE(fs::exists(e.backup)) << c.nome; // deleted, or moved back into place
        if (c.novoRoda) {
            EXPECT_EQ(LeBytes(e.exe), Build("novo", true)) << c.nome;
            EXPECT_FALSE(fs::exists(e.marca)) << c.nome;
            EXPECT_EQ(LeBytes(e.estado / "rodou"), "novo\n") << c.nome;
            EXPECT_EQ(LeBytes(e.estado / "chamadas"),
                      "start tavreplicorda\nis-active --quiet tavreplicorda\n")
                << c.nome;
        } else {
            EXPECT_EQ(LeBytes(e.exe), Build("antigo", true)) << c.nome;
            EXPECT_EQ(LeBytes(e.marca), "1.0.123.65535 4242\n") << c.nome;
            EXPECT_EQ(LeBytes(e.estado / "rodou"), "novo\nantigo\n") << c.nome;
            EXPECT_EQ(LeBytes(e.estado / "chamadas"),
                      "start tavreplicorda\nis-active --quiet tavreplicorda\nstop "
                      "tavreplicorda\nstart tavreplicorda\n")
                << c.nome;
        }
        // The build left in place is the one running now.
        EXPECT_FALSE(fs::exists(e.estado / "saiu")) << c.nome;
        auto pid = LeBytes(e.estado / "pid");
        if (!pid.empty())
            ::kill(std::stoi(pid), SIGTERM);
    }
}

} // namespace
} // namespace replicorda
