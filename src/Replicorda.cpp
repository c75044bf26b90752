// Program entry: creates the one service object and hands it to the service host, or
// runs it in the foreground.

#include "AvaliacaoEstado.h"
#include "ComandosOperador.h"
#include "FerramentasPublicacao.h"
#include "Principal.h"
#include "Progresso.h"
#include "Rotinas.h"
#include "Simulacao.h"
#include "platform/Codificacao.h"
#include "platform/Comutadores.h"
#include "platform/HospedeServico.h"
#include "platform/Terminal.h"

#include <exception>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace replicorda;
using namespace replicorda::platform;

// This name goes to ExecutaServico in both modes. Installation registers the service under
// NomesSistema().servico instead, so changing one does not change the other.
const char* const NomeServico = "TavReplicorda";
const char* const NomeExibicao = "Replicordação de Dados Vendaro";

// Where the settings come from, and each of them.
const char* const AjudaAjustes =
    "Settings are environment variables, read once at start: under systemd from the\n"
    "unit's EnvironmentFile /etc/replicorda/replicorda.env, on Windows from the service's\n"
    "Environment registry value, and with --console and --once from the shell. An\n"
    "invalid value stops the start with a message naming the setting.\n"
    "  REPLICORDA_SENHA_PADRAO     default login password\n"
    "  REPLICORDA_USUARIO_COFRE    vault login user (default SYSDBA)\n"
    "  REPLICORDA_SENHA_COFRE      vault login password\n"
    "  REPLICORDA_CHAVE_SENHA      vault key, 6 characters\n"
    "  REPLICORDA_ESPERA_BLOQUEIO  lock timeout in seconds, 0 to 32767 (default 60;\n"
    "                              0 waits for ever)\n"
    "  REPLICORDA_CONFIG_CLIENTE   Firebird client configuration of the server and vault\n"
    "                              connections, entries separated by \";\" (default: the\n"
    "                              client's; e.g. WireCrypt = Required; AuthClient =\n"
    "                              Srp256, Srp)\n"
    "  REPLICORDA_LIMITE_ATUALIZACAO_MIB  largest stored build a station downloads, in\n"
    "                              MiB, 1 to 4096 (default 64)\n"
    "  REPLICORDA_DIAS_LOGS        day files of both logs older than this many days are\n"
    "                              deleted at the first cycle of each day, 0 to 36500\n"
    "                              (default 0: never)\n"
    "  REPLICORDA_LIMITE_CRESCIMENTO_MIB  growth of resident memory since the first\n"
    "                              cycle, in MiB, past which the process starts afresh\n"
    "                              between two cycles, 0 to 65536 (default 32; 0: never)\n"
    "  REPLICORDA_ALERTA_FALHA_MINUTOS     --status: an entry failing longer is a\n"
    "                              WARNING (minutes, default 60)\n"
    "  REPLICORDA_ALERTA_PENDENTE_MINUTOS  --status --live: the oldest pending entry\n"
    "                              older is a WARNING (minutes, default 15)\n"
    "  REPLICORDA_ALERTA_SEM_CICLO_MINUTOS --status: no cycle ended for longer is\n"
    "                              CRITICAL (minutes, default the longer of 10 and\n"
    "                              3 pauses + 1)\n"
    "  REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS --status: cycles not reaching the\n"
    "                              server for longer is a WARNING (minutes, default 15)\n"
    "  REPLICORDA_PASTA_UNIDADES   unit folder for /install (default\n"
    "                              /etc/systemd/system)\n";

// The stream is a parameter because the same text answers --help on standard output and follows
// the unknown arguments message on standard error.
void MostraAjuda(std::ostream& saida) {
    saida
        << "Usage: replicorda [/install [/silent] | /uninstall [/silent] | --console | --once |\n"
           "                  --status [--json] [--live] | --dry-run | --queue-report [--json] |\n"
           "                  --scramble-password | --make-update-key [FOLDER] |\n"
           "                  --sign-update FILE --versao TEXT --key SECRETFILE | --version |\n"
           "                  --help]\n"
           "\n"
           "Replicorda keeps this station's PDV database in step with the server database.\n"
           "\n"
           "  (no argument)  run as the service; only the service manager starts it this way\n"
           "  /install       install the service "
        << NomesSistema().servico
        << ", started at boot after the local\n"
           "                 Firebird server (also -install, any letter case)\n"
           "  /uninstall     remove the service\n"
           "  /silent        with /install or /uninstall: print nothing on success\n"
           "  --console      run the service in the foreground; Ctrl+C stops it at the start\n"
           "                 of the next pass, after the current pause\n"
           "  --once         start up, run one cycle without the pause, and exit (at a\n"
           "                 terminal with a progress line while the batch runs)\n"
           "  --status [--json] [--live]\n"
           "                 print what the last cycle did and what is wrong (from\n"
           "                 <STATION>.status.json); --json as JSON; --live also asks the\n"
           "                 server how many entries are pending now. Exit code: 0 OK,\n"
           "                 1 WARNING, 2 CRITICAL, 3 UNKNOWN (a monitoring plugin's)\n"
           "  --dry-run      show what one cycle would do to each pending entry, inside\n"
           "                 transactions that are always rolled back; nothing is written,\n"
           "                 logged or registered. Exit code 0: every entry would apply,\n"
           "                 1: some would fail, 2: it could not run\n"
           "  --queue-report [--json]\n"
           "                 (head office) per branch and register, the pending entries of\n"
           "                 the server's queue and the oldest one's date, the oldest first\n"
           "  --make-update-key [FOLDER]\n"
           "                 write a new update key pair (replicorda-update.key, owner-only,\n"
           "                 and replicorda-update.pub, for the stations) into FOLDER\n"
           "  --sign-update FILE --versao TEXT --key SECRETFILE [--out BLOBFILE]\n"
           "                [--sql SCRIPTFILE]\n"
           "                 write the signed blob to store for FILE as version TEXT\n"
           "                 (default BLOBFILE: FILE.signed), and with --sql an isql script\n"
           "                 that stores it on the server; FILE must be a Linux x86-64 or\n"
           "                 Windows x86-64 build of Replicorda carrying the version TEXT\n"
           "  --scramble-password\n"
           "                 read a password from standard input and print the text to store\n"
           "                 in the vault's SENHAS table for it (with REPLICORDA_CHAVE_SENHA)\n"
           "  --version      print the executable's version (major.minor.release.build)\n"
           "  --help, -h     print this text\n"
           "Switches start with \"/\" or \"-\" and ignore letter case (/install, -INSTALL).\n"
           "A newer executable stored on the server is installed only when it is signed for\n"
           "the key in replicorda-update.pub beside the executable.\n"
           "Builds signed in the first format (a trailer after the file, no signed header)\n"
           "are refused: sign them again with --sign-update.\n"
           "\n"
        << AjudaGerenciador()
        << "Settings, logs and update files live in the executable's own folder:\n"
           "  <STATION>.ini   section [Replicorda]: start delay, pause, activity log switch\n"
           "  <STATION>.status.json   what the last cycle did (rewritten every cycle)\n"
           "  log/<month>/Replicorda/{Atividade,Erros}/dd-mm-yyyy.txt\n";
    saida << AjudaAjustes;
}

// Under the service manager the restart script of an update starts the service again
// and runs outside the service's own processes.
TTavReplicorda::Plataforma PlataformaSistema(ModoExecucao modo) {
    // The last field is true only for the service mode. --console, --once and --dry-run all pass
    // Console, so for them an update is treated as running outside the service manager.
    return {CriaMaquinaSistema(), CriaRelogioSistema(), CriaProcessos(modo),
            modo == ModoExecucao::Servico};
}

// In the foreground, the failure of the service goes to standard error.
class RegistroConsole : public RegistroSistema {
public:
    // The source name in the first parameter is dropped, since a person at the terminal knows
    // which program is running. std::endl flushes, so the text is out before the process ends.
    void Erro(const std::string&, const std::string& texto) override {
        std::cerr << texto << std::endl;
    }
};

// Runs the service until it stops, for the service manager or at the terminal; the mode only
// selects where state reports and failures go and which controls are listened to. The order of the
// locals matters: they are destroyed in reverse, so the control source goes first, then the
// controller, and only then the report and the service object they were connected to. An exception
// from LeConfiguracao() is not caught here and passes to the caller.
int Servico(ModoExecucao modo) {
    TTavReplicorda servico(PlataformaSistema(modo), LeConfiguracao());
    std::unique_ptr<RelatorioEstado> relatorio;
    std::unique_ptr<RegistroSistema> registro;
    if (modo == ModoExecucao::Servico) {
        relatorio = CriaRelatorioServico();
        registro = CriaRegistroSistema();
    } else {
        relatorio = std::make_unique<RelatorioConsole>(std::cout);
        registro = std::make_unique<RegistroConsole>();
    }
    ControladorServico controlador(*relatorio);
    servico.DefineControlador(controlador);
    // Nothing reads this variable, but it must keep its name: an unnamed result would be destroyed
    // at the end of the statement, before the service starts, instead of living until
    // ExecutaServico returns.
    auto fonte = CriaFonteControles(controlador, modo);
    // The lambda captures servico by reference, which holds because ExecutaServico is called while
    // this function's locals are still alive.
    return ExecutaServico(controlador, *registro, NomeServico, [&] { servico.ServiceExecute(); });
}

// Runs a single cycle and turns its outcome into an exit code: 0 when ExecutaUmaVez returns, 1
// when the settings, the service object or the cycle throw. The exception is handled here, so its
// text appears without the "replicorda: " prefix that main adds.
int UmaVez() {
    try {
        TTavReplicorda servico(PlataformaSistema(ModoExecucao::Console), LeConfiguracao());
        std::optional<Progresso> progresso;
        // Without a terminal no progress callback is set, so output redirected to a file or a pipe
        // holds no progress line.
        if (SaidaEhTerminal()) {
            progresso.emplace(std::cout, servico.Relogio());
            // The callback refers to the local progresso, which is destroyed before servico
            // because it was declared later. It must therefore not be called once ExecutaUmaVez
            // has ended.
            servico.Coletor().DefineProgresso(
                [&progresso](int feitas, int total) { progresso->Mostra(feitas, total); });
        }
        servico.ExecutaUmaVez();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

// --status, --dry-run and --queue-report with their options; nothing for anything else.
std::optional<int> ComandoOperador(const std::vector<std::string>& argumentos) {
    // Needs at least one argument. main handles the empty list before it calls this function.
    const std::string& comando = argumentos[0];
    std::set<std::string> permitidas;
    // Each command has its own set of options, and --dry-run has none. So --live is accepted after
    // --status but is an unknown option after --queue-report.
    if (comando == "--status")
        permitidas = {"--json", "--live"};
    else if (comando == "--queue-report")
        permitidas = {"--json"};
    else if (comando != "--dry-run")
        return std::nullopt;
    // A set makes order and repetition irrelevant: "--status --live --json --json" is the same as
    // "--status --json --live".
    std::set<std::string> opcoes(argumentos.begin() + 1, argumentos.end());
    // JSON on every path of a command asked for it, errors included.
    const bool json = permitidas.contains("--json") && opcoes.contains("--json");
    // The set is sorted, so with several unknown options the one named is the first in that order:
    // "--status --zz --aa" reports --aa.
    for (const auto& opcao : opcoes) {
        if (!permitidas.contains(opcao)) {
            // A monitoring system reads any other code as the station's state.
            if (comando == "--status")
                return StatusDesconhecido("unknown option " + opcao, json, std::cout);
            // Only --queue-report can get here with json true. Without it, an unknown option of
            // --queue-report or --dry-run returns nothing, and main then prints the usage text and
            // ends with code 2.
            if (json)
                return FalhaRelatorioFila("unknown option " + opcao, json, std::cout, std::cerr);
            return std::nullopt;
        }
    }
    if (comando == "--status") {
        // Declared outside the try block because the next block uses it too. An exception while
        // reading the settings gives an unknown state, just like one while evaluating the station,
        // so a monitoring system never receives main's code 1, which it would read as WARNING.
        Configuracao configuracao;
        try {
            configuracao = LeConfiguracao();
        } catch (const std::exception& e) {
            return StatusDesconhecido(e.what(), json, std::cout);
        }
        try {
            return ComandoStatus(*CriaMaquinaSistema(), *CriaRelogioSistema(), configuracao, json,
                                 opcoes.contains("--live"), std::cout);
        } catch (const std::exception& e) {
            return StatusDesconhecido(e.what(), json, std::cout);
        }
    }
    if (comando == "--queue-report") {
        Configuracao configuracao;
        try {
            configuracao = LeConfiguracao();
        } catch (const std::exception& e) {
            return FalhaRelatorioFila(e.what(), json, std::cout, std::cerr);
        }
        return ComandoRelatorioFila(*CriaMaquinaSistema(), configuracao, json, std::cout,
                                    std::cerr);
    }
    // Only --dry-run without options is left here, since its empty set of permitted options makes
    // the loop above return for any other argument.
    try {
        TTavReplicorda servico(PlataformaSistema(ModoExecucao::Console), LeConfiguracao());
        std::optional<Progresso> progresso;
        if (SaidaEhTerminal())
            progresso.emplace(std::cout, servico.Relogio());
        // Returns 0 or 1 from the simulation. A null progress pointer tells it to write its lines
        // straight to the stream.
        return SimulaLote(servico, std::cout, progresso ? &*progresso : nullptr);
    } catch (const std::exception& e) {
        // Standard output is flushed first so that the entries already reported appear before the
        // error when both streams go to the same terminal.
        std::cout << std::flush;
        std::cerr << "replicorda: the dry run could not run: " << TextoSeguro(e.what())
                  << std::endl;
        // 2 keeps "could not run" apart from 1, which means that the run finished and some entries
        // would fail.
        return 2;
    }
}

// The system log receives the system's own text for why, when it gives one, under the
// executable's file name.
int IniciadoAMao(const std::string& textoSistema) {
    // Handed to DespachaServico as the answer to a start without arguments that did not come from
    // the service manager. The person at the terminal gets this text in every case, while the
    // system log prefers textoSistema and falls back to this text when that is empty.
    const std::string texto =
        std::string("Replicorda runs as a service and was not started by the service manager. "
                    "Install it with /install and start it with the service manager (net start ") +
        NomesSistema().servico + ", systemctl start), or run it in the foreground with --console.";
    std::cerr << "replicorda: " << texto << std::endl;
    CriaRegistroSistema()->Erro(
        TextoDeCaminho(CriaMaquinaSistema()->CaminhoExecutavel().filename()),
        textoSistema.empty() ? texto : textoSistema);
    return 2;
}

// Both outcomes reach the person through the platform's messages (boxes on Windows).
int InstalaOuRemove(const Comutadores& comutadores) {
    // Installation registers the path of the executable now running, so the file must already be
    // in its final folder when /install is given.
    AtributosServico atributos{NomesSistema().servico, NomeExibicao,
                               CriaMaquinaSistema()->CaminhoExecutavel(),
                               NomesSistema().dependencia};
    auto instalador = CriaInstaladorServico();
    // The output is collected first and shown afterwards, so each stream becomes one message;
    // where messages are boxes, that means at most two of them instead of one for each line.
    std::ostringstream saida, erro;
    int codigo = ExecutaComutadores(comutadores, *instalador, atributos, saida, erro);
    // Trailing line breaks are cut, so "done\n\n" is shown as "done". Text that is empty, or
    // becomes empty this way, shows no message, which lets a silent run finish without a box.
    auto mostra = [](std::string texto, bool falha) {
        while (!texto.empty() && texto.back() == '\n')
            texto.pop_back();
        if (!texto.empty())
            MostraMensagem(texto, falha);
    };
    // Errors come before normal output, so a person who has to close one box after another sees
    // the failure first.
    mostra(erro.str(), true);
    mostra(saida.str(), false);
    return codigo;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    try {
        // Install and remove are looked at before anything else, so such a switch decides the run
        // even when other arguments stand beside it.
        auto comutadores = AnalisaComutadores(argumentos);
        if (comutadores.instalar || comutadores.desinstalar)
            return InstalaOuRemove(comutadores);
        // Holds the arguments without the silent switches, each tested by itself. "/silent --once"
        // leaves only --once, and a line with nothing but /silent leaves an empty list, which is
        // the start as a service.
        std::vector<std::string> outros;
        for (const auto& a : argumentos)
            if (!AnalisaComutadores({a}).silencioso)
                outros.push_back(a);
        if (outros.empty())
            return DespachaServico([] { return Servico(ModoExecucao::Servico); }, IniciadoAMao);
        // The whole list is passed on because AssinaArquivo reads its own options. This check
        // comes before the single-argument commands below, which would reject a longer list.
        if (!outros.empty() && outros[0] == "--sign-update")
            return AssinaArquivo(outros);
        // The folder is optional and an empty text stands for none given. With two folders the
        // list has three items, so this test fails and the run ends at the usage text.
        if (!outros.empty() && outros[0] == "--make-update-key" && outros.size() <= 2)
            return CriaChaves(outros.size() == 2 ? outros[1] : "");
        // This tests whether a code is present, not its value: an optional holding 0 is true, so a
        // successful command returns here as well.
        if (auto codigo = ComandoOperador(outros))
            return *codigo;
        // These options are accepted only alone. "--version extra" skips the block and ends as
        // unknown arguments with code 2.
        if (outros.size() == 1) {
            const std::string& opcao = outros[0];
            if (opcao == "--help" || opcao == "-h") {
                MostraAjuda(std::cout);
                return 0;
            }
            if (opcao == "--version") {
                std::cout << VersaoArquivo(CriaMaquinaSistema()->CaminhoExecutavel()) << "\n";
                return 0;
            }
            if (opcao == "--console")
                return Servico(ModoExecucao::Console);
            if (opcao == "--once")
                return UmaVez();
            if (opcao == "--scramble-password")
                return EmbaralhaSenha();
        }
        std::cerr << "replicorda: unknown arguments\n\n";
        MostraAjuda(std::cerr);
        return 2;
    } catch (const std::exception& e) {
        // Catches what the commands above let through, such as a setting refused by
        // LeConfiguracao() under --console, and ends with code 1.
        std::cerr << "replicorda: " << e.what() << std::endl;
        return 1;
    }
}
