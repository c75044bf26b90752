// Program entry: creates the one service object and hands it to the service host, or
// runs it in the foreground.

#include "platform/Codificacao.h"
#include "platform/Comutadores.h"
#include "platform/Diario.h"
#include "platform/HospedeServico.h"
#include "platform/Terminal.h"
#include "service/Despertar.h"
#include "service/Principal.h"
#include "service/Rotinas.h"
#include "service/estado/AvaliacaoEstado.h"
#include "service/operador/ComandosOperador.h"
#include "service/operador/PaginaManual.h"
#include "service/operador/Progresso.h"
#include "service/operador/Simulacao.h"
#include "service/publicacao/FerramentasPublicacao.h"

#include <chrono>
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

// Turns the command line into one action and an exit code. A single table pairs each switch with a
// function and its help; main searches it, and the help text and the manual page are printed from
// it. The service host's switches are looked for among all the arguments first, the other commands
// only by the first argument left. A function that returns nothing rejects its arguments, and main
// then prints the help and returns 2. Long runs, under the service manager or in the foreground,
// share one function that ties the service object to its reporter, log and controller.
const char* const NomeServico = "TavReplicorda";
const char* const NomeExibicao = "Replicordação de Dados Vendaro";
// Printed by --help, which adds the full stop, and given to the manual page as its summary, so it
// carries no final punctuation.
const char* const Resumo =
    "Replicorda keeps this station's PDV database in step with the server database";

// A setting the service reads from its environment, for the help text (and any other
// printer of the program's reference).
struct Ajuste {
    const char* nome;
    const char* ajuda; // one paragraph, not wrapped
};

// Only describes the settings: a row here makes a setting appear in --help and the manual page, in
// this order, and reads nothing.
const Ajuste Ajustes[] = {
    {"REPLICORDA_SENHA_PADRAO", "default login password"},
    {"REPLICORDA_USUARIO_COFRE", "vault login user (default SYSDBA)"},
    {"REPLICORDA_SENHA_COFRE", "vault login password"},
    {"REPLICORDA_CHAVE_SENHA", "vault key, 6 characters"},
    {"REPLICORDA_ESPERA_BLOQUEIO",
     "lock timeout in seconds, 0 to 32767 (default 60; 0 waits for ever)"},
    {"REPLICORDA_CONFIG_CLIENTE",
     "Firebird client configuration of the server and vault connections, entries separated "
     "by \";\" (default: the client's; e.g. WireCrypt = Required; AuthClient = Srp256, Srp)"},
    {"REPLICORDA_LIMITE_ATUALIZACAO_MIB",
     "largest stored build a station downloads, in MiB, 1 to 4096 (default 64)"},
    {"REPLICORDA_DIAS_LOGS",
     "day files of both logs older than this many days are deleted at the first cycle of "
     "each day, 0 to 36500 (default 0: never)"},
    {"REPLICORDA_LIMITE_CRESCIMENTO_MIB",
     "growth of resident memory since the first cycle, in MiB, past which the process starts "
     "afresh between two cycles, 0 to 65536 (default 32; 0: never)"},
    {"REPLICORDA_PAUSA_DESPERTAR",
     "while the head office's wake-up (--wakeup-sql) is live, the pause between cycles in "
     "seconds, ended at once by an entry for this register, 0 to 86400 (default 300; 0 turns "
     "the wake-up off)"},
    {"REPLICORDA_DESPERTAR_ESPALHAR_MS",
     "a woken cycle starts after a random delay of up to this many milliseconds, 0 to 600000 "
     "(default 0)"},
    {"REPLICORDA_ALERTA_FALHA_MINUTOS",
     "--status: an entry failing longer is a WARNING (minutes, default 60)"},
    {"REPLICORDA_ALERTA_PENDENTE_MINUTOS",
     "--status --live: the oldest pending entry older is a WARNING (minutes, default 15)"},
    {"REPLICORDA_ALERTA_SEM_CICLO_MINUTOS",
     "--status: no cycle ended for longer is CRITICAL (minutes, default the longer of 10 and "
     "3 pauses + 1)"},
    {"REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS",
     "--status: cycles not reaching the server for longer is a WARNING (minutes, default 15)"},
    {"REPLICORDA_PASTA_UNIDADES", "unit folder for /install (default /etc/systemd/system)"},
};

// Runs a command with the program's arguments (its switch first); nothing when the
// arguments do not fit it.
using Executor = std::optional<int> (*)(const std::vector<std::string>& argumentos);

// One row per switch: the same rows dispatch the command line and print the help, so the
// two cannot disagree. Plain data, so that another printer (a manual page) can walk them.
struct Comando {
    // MostraAjuda shows the empty name as "(no argument)" and leaves it out of the usage line.
    const char* nome;       // as typed; "" for the run without arguments
    // Main compares it only for rows that are not the service host's.
    const char* outroNome;  // a second spelling, or nullptr
    // Palavras splits this text for the usage line, so an option and its value belong inside one
    // pair of brackets if they are to stay on one line.
    const char* argumentos; // what may follow, in usage notation ("" for nothing)
    std::string ajuda;      // one paragraph, not wrapped
    // The service host's own switches ("/" or "-", any letter case, anywhere on the line).
    bool doHospede;
    Executor executa; // nullptr: it only modifies another row's command
};

// Declared ahead because MostraAjuda walks the table, while the table needs the command functions
// defined further down.
const std::vector<Comando>& Comandos();

// Writes `palavras` from column `coluna`, each line at most 80 columns wide unless one word
// is wider, every new line starting with `recuo` spaces.
void Envolve(std::ostream& saida, const std::vector<std::string>& palavras, std::size_t coluna,
             std::size_t recuo) {
    constexpr std::size_t Largura = 80;
    // True while nothing has been written on the current line: it suppresses the separating space
    // and lets a word wider than the line be written instead of wrapping again and again.
    bool inicioLinha = true;
    for (const auto& palavra : palavras) {
        // The 1 is the space before the word. At column 70 a word of 9 characters ends at 80 and
        // stays; one of 10 would reach 81 and moves to the next line.
        if (!inicioLinha && coluna + 1 + palavra.size() > Largura) {
            saida << "\n" << std::string(recuo, ' ');
            coluna = recuo;
            inicioLinha = true;
        }
        if (!inicioLinha) {
            saida << ' ';
            ++coluna;
        }
        saida << palavra;
        // Counts bytes, which equal columns as long as the text is plain ASCII.
        coluna += palavra.size();
        inicioLinha = false;
    }
    saida << "\n";
}

// Words split at spaces; a bracketed group ("[--out BLOBFILE]") stays one word.
std::vector<std::string> Palavras(const std::string& texto) {
    std::vector<std::string> palavras;
    std::string atual;
    // Depth of open brackets; spaces split words only at depth 0, so "FILE [--out BLOBFILE]" gives
    // two words.
    int profundidade = 0;
    for (char c : texto) {
        if (c == '[')
            ++profundidade;
        else if (c == ']')
            --profundidade;
        if (c == ' ' && profundidade == 0) {
            // Runs of spaces and a leading space produce no empty words.
            if (!atual.empty())
                palavras.push_back(std::move(atual));
            atual.clear();
        } else {
            atual += c;
        }
    }
    // The last word has no space after it to push it out.
    if (!atual.empty())
        palavras.push_back(std::move(atual));
    return palavras;
}

// A column of names and their paragraphs: the paragraph starts at `coluna`, on the name's
// line when the name leaves room for two spaces, otherwise on the next line.
void Linha(std::ostream& saida, const std::string& nome, const std::string& ajuda,
           std::size_t coluna) {
    // Two spaces of indent and at least two after the name. With column 17 a name may have 13
    // characters: "--dry-run" has 9 and is followed by 17 - 2 - 9 = 6 spaces, while "/install
    // [/silent]" has 18 and gets its own line.
    if (2 + nome.size() + 2 <= coluna) {
        saida << "  " << nome << std::string(coluna - 2 - nome.size(), ' ');
    } else {
        saida << "  ";
        Envolve(saida, Palavras(nome), 2, 16);
        // Envolve ended the name with a line break, so the paragraph's first line needs its full
        // indent here; Envolve itself indents only the lines after it.
        saida << std::string(coluna, ' ');
    }
    Envolve(saida, Palavras(ajuda), coluna, coluna);
}

// What --help and the manual page say after the commands, in lines of at most 80 columns.
std::string Notas() {
    // Printed as it stands, without going through Envolve, so every line break is written by hand
    // and new text must keep to 80 columns itself.
    return std::string(
               "/install, /uninstall and /silent start with \"/\" or \"-\" and ignore letter "
               "case;\n"
               "the other switches are written exactly as shown.\n"
               "A newer executable stored on the server is installed only when it is signed for\n"
               "the key in replicorda-update.pub beside the executable.\n"
               "Builds signed in the first format (a trailer after the file, no signed header)\n"
               "are refused: sign them again with --sign-update.\n"
               "\n") +
           AjudaGerenciador() +
           "Settings, logs and update files live in the executable's own folder:\n"
           "  <STATION>.ini   section [Replicorda]: start delay, pause, activity log switch\n"
           "  <STATION>.status.json   what the last cycle did (rewritten every cycle)\n"
           "  log/<month>/Replicorda/{Atividade,Erros}/dd-mm-yyyy.txt\n"
           "Settings are environment variables, read once at start: under systemd from the\n"
           "unit's EnvironmentFile /etc/replicorda/replicorda.env, on Windows from the "
           "service's\n"
           "Environment registry value, and with --console and --once from the shell. An\n"
           "invalid value stops the start with a message naming the setting.\n";
}

void MostraAjuda(std::ostream& saida) {
    std::vector<std::string> uso;
    for (const auto& c : Comandos()) {
        // Skips the run without arguments and the rows that only modify another command: /silent
        // shows up in the usage line only inside the arguments of /install and /uninstall.
        if (*c.nome == '\0' || !c.executa)
            continue;
        // The bar is glued to the previous word, so a wrapped line never begins with it.
        if (!uso.empty())
            uso.back() += " |";
        uso.push_back(c.nome);
        for (auto& palavra : Palavras(c.argumentos))
            uso.push_back(std::move(palavra));
    }
    // The brackets join the first and last words for the same reason, which needs at least one row
    // to have passed the filter above.
    uso.front().insert(0, "[");
    uso.back() += "]";
    saida << "Usage: replicorda ";
    // "Usage: replicorda " is 18 characters long: the first line goes on from there and the later
    // ones align under it.
    Envolve(saida, uso, 18, 18);
    saida << "\n" << Resumo << ".\n\n";
    for (const auto& c : Comandos()) {
        // The name column shows the switch, its second spelling and its arguments together, as in
        // "--help, -h".
        std::string nome = *c.nome ? c.nome : "(no argument)";
        if (c.outroNome)
            nome += std::string(", ") + c.outroNome;
        if (*c.argumentos)
            nome += std::string(" ") + c.argumentos;
        Linha(saida, nome, c.ajuda, 17);
    }
    saida << Notas();
    // The settings have longer names, hence a wider column: REPLICORDA_SENHA_PADRAO, 23
    // characters, still shares its line with its text, while REPLICORDA_LIMITE_CRESCIMENTO_MIB,
    // 33, does not.
    for (const auto& a : Ajustes)
        Linha(saida, a.nome, a.ajuda, 30);
}

// Under the service manager the restart script of an update starts the service again
// and runs outside the service's own processes.
TTavReplicorda::Plataforma PlataformaSistema(ModoExecucao modo) {
    // The last value is true only under the service manager; --console, --once and --dry-run all
    // pass false.
    return {CriaMaquinaSistema(), CriaRelogioSistema(), CriaProcessos(modo),
            modo == ModoExecucao::Servico};
}

// In the foreground, the failure of the service goes to standard error.
class RegistroConsole : public RegistroSistema {
public:
    // The source name is dropped, since the person at the terminal knows which program was
    // started.
    void Erro(const std::string&, const std::string& texto) override {
        std::cerr << texto << std::endl;
    }
};

int Servico(ModoExecucao modo) {
    // Under systemd, or as the Windows service, the log entries go to the journal or the
    // event log too (it outlives the service object).
    const auto diario = CriaDiarioSistema(modo);
    // The settings are read before anything runs. In the foreground an invalid one throws through
    // to main, which prints the message and returns 1.
    TTavReplicorda servico(PlataformaSistema(modo), LeConfiguracao());
    // Both are declared before the controller, which keeps working with the reporter by reference,
    // so they are destroyed after it.
    std::unique_ptr<RelatorioEstado> relatorio;
    std::unique_ptr<RegistroSistema> registro;
    if (modo == ModoExecucao::Servico) {
        relatorio = CriaRelatorioServico();
        registro = CriaRegistroSistema();
    } else {
        relatorio = std::make_unique<RelatorioConsole>(std::cout);
        registro = std::make_unique<RegistroConsole>();
    }
    // There may be no system log for this mode; the service then runs without one.
    if (diario)
        servico.DefineDiario(*diario);
    ControladorServico controlador(*relatorio);
    // Must come before ServiceExecute, which runs inside the call at the end.
    servico.DefineControlador(controlador);
    // Not used again by name, but it must live until ExecutaServico returns; being declared after
    // the controller, it is also destroyed before it.
    auto fonte = CriaFonteControles(controlador, modo);
    // The service's whole work happens inside this call, so the locals captured by reference
    // outlive the lambda.
    return ExecutaServico(controlador, *registro, NomeServico, [&] { servico.ServiceExecute(); });
}

int UmaVez() {
    try {
        TTavReplicorda servico(PlataformaSistema(ModoExecucao::Console), LeConfiguracao());
        // Stays empty when the output is redirected, so no progress text gets into a file or a
        // pipe.
        std::optional<Progresso> progresso;
        if (SaidaEhTerminal()) {
            // Constructed before the callback is set, because the callback dereferences it without
            // checking.
            progresso.emplace(std::cout, servico.Relogio());
            servico.Coletor().DefineProgresso(
                [&progresso](int feitas, int total) { progresso->Mostra(feitas, total); });
        }
        servico.ExecutaUmaVez();
        return 0;
    } catch (const std::exception& e) {
        // A failure ends in exit code 1 here, without the "replicorda: " prefix main puts before
        // its own messages.
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

// --status, --dry-run and --queue-report with their options; nothing for anything else.
std::optional<int> ComandoOperador(const std::vector<std::string>& argumentos) {
    // The first element exists: main calls this only after matching it with the row's name.
    const std::string& comando = argumentos[0];
    // Stays empty for --dry-run, so that command rejects whatever follows it.
    std::set<std::string> permitidas;
    if (comando == "--status")
        permitidas = {"--json", "--live", "--prometheus"};
    else if (comando == "--queue-report")
        permitidas = {"--json"};
    else if (comando != "--dry-run")
        return std::nullopt;
    // A set, so a repeated option counts once and the order on the command line does not matter.
    std::set<std::string> opcoes;
    std::optional<std::string> pagina; // --queue-report --html FILE
    for (std::size_t i = 1; i < argumentos.size(); ++i) {
        // Takes the next argument as the file name whatever it looks like. A --html at the end of
        // the line, or a second one, falls through to the options, where it is not permitted and
        // so gets rejected.
        if (comando == "--queue-report" && argumentos[i] == "--html" && !pagina &&
            i + 1 < argumentos.size())
            pagina = argumentos[++i];
        else
            opcoes.insert(argumentos[i]);
    }
    // JSON on every path of a command asked for it, errors included.
    const bool json = permitidas.contains("--json") && opcoes.contains("--json");
    // Metrics on every path of --status --prometheus, for the textfile collector.
    const bool metricas = comando == "--status" && opcoes.contains("--prometheus");
    // Reports a --status failure in the format that was asked for: metrics, JSON or text.
    auto desconhecido = [&](const std::string& texto) {
        return metricas ? StatusDesconhecidoPrometheus(texto, std::cout, std::cerr)
                        : StatusDesconhecido(texto, json, std::cout);
    };
    // Tested before the unknown options, so this message wins when both apply.
    if (metricas && json)
        return desconhecido("--json and --prometheus exclude each other");
    for (const auto& opcao : opcoes) {
        if (!permitidas.contains(opcao)) {
            // A monitoring system reads any other code as the station's state.
            if (comando == "--status")
                return desconhecido("unknown option " + opcao);
            // Only --queue-report gets here with JSON on; its caller then receives the error as
            // JSON instead of the help text.
            if (json)
                return FalhaRelatorioFila("unknown option " + opcao, json, std::cout, std::cerr);
            // Main answers this with the help on standard error and exit code 2.
            return std::nullopt;
        }
    }
    if (comando == "--status") {
        Configuracao configuracao;
        // Caught here because main would return 1 for an invalid setting, which a monitoring
        // system reads as WARNING.
        try {
            configuracao = LeConfiguracao();
        } catch (const std::exception& e) {
            return desconhecido(e.what());
        }
        // Covers creating the machine and the clock as well, so a failure there also counts as
        // unknown and not as a state of the station.
        try {
            if (metricas)
                return ComandoStatusPrometheus(
                    *CriaMaquinaSistema(), *CriaRelogioSistema(), configuracao,
                    opcoes.contains("--live"),
                    std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count(),
                    std::cout);
            return ComandoStatus(*CriaMaquinaSistema(), *CriaRelogioSistema(), configuracao, json,
                                 opcoes.contains("--live"), std::cout);
        } catch (const std::exception& e) {
            return desconhecido(e.what());
        }
    }
    if (comando == "--queue-report") {
        Configuracao configuracao;
        // A separate step, so that an invalid setting is reported in the requested format instead
        // of by main.
        try {
            configuracao = LeConfiguracao();
        } catch (const std::exception& e) {
            return FalhaRelatorioFila(e.what(), json, std::cout, std::cerr);
        }
        // Checked after the settings, so an invalid setting is reported first. With --json on,
        // this message too comes out as JSON.
        if (pagina && json)
            return FalhaRelatorioFila("--json and --html exclude each other", json, std::cout,
                                      std::cerr);
        if (pagina)
            return ComandoRelatorioFilaHtml(*CriaMaquinaSistema(), *CriaRelogioSistema(),
                                            configuracao, CaminhoDeTexto(*pagina), std::cout,
                                            std::cerr);
        return ComandoRelatorioFila(*CriaMaquinaSistema(), configuracao, json, std::cout,
                                    std::cerr);
    }
    // Only --dry-run is left at this point.
    try {
        TTavReplicorda servico(PlataformaSistema(ModoExecucao::Console), LeConfiguracao());
        std::optional<Progresso> progresso;
        if (SaidaEhTerminal())
            progresso.emplace(std::cout, servico.Relogio());
        // A null pointer stands for no progress line, when the output is not a terminal.
        return SimulaLote(servico, std::cout, progresso ? &*progresso : nullptr);
    } catch (const std::exception& e) {
        // Pushes out what the simulation has already printed, so that it appears before the error
        // message.
        std::cout << std::flush;
        std::cerr << "replicorda: the dry run could not run: " << TextoSeguro(e.what())
                  << std::endl;
        // The help gives 2 the meaning "it could not run"; 1 is taken by a run in which some
        // entries would fail.
        return 2;
    }
}

// The system log receives the system's own text for why, when it gives one, under the
// executable's file name.
int IniciadoAMao(const std::string& textoSistema) {
    const std::string texto =
        std::string("Replicorda runs as a service and was not started by the service manager. "
                    "Install it with /install and start it with the service manager (net start ") +
        NomesSistema().servico + ", systemctl start), or run it in the foreground with --console.";
    // The person at the terminal gets the full advice even when the system log below receives only
    // the system's own text.
    std::cerr << "replicorda: " << texto << std::endl;
    CriaRegistroSistema()->Erro(
        TextoDeCaminho(CriaMaquinaSistema()->CaminhoExecutavel().filename()),
        textoSistema.empty() ? texto : textoSistema);
    return 2;
}

// Both outcomes reach the person through the platform's messages (boxes on Windows).
int InstalaOuRemove(const Comutadores& comutadores) {
    // The service is registered with the path of the running executable, so the file should
    // already be in its final folder when /install is used.
    AtributosServico atributos{NomesSistema().servico, NomeExibicao,
                               CriaMaquinaSistema()->CaminhoExecutavel(),
                               NomesSistema().dependencia};
    auto instalador = CriaInstaladorServico();
    // The output is collected first because a message box shows a whole text at once, not a
    // stream.
    std::ostringstream saida, erro;
    int codigo = ExecutaComutadores(comutadores, *instalador, atributos, saida, erro);
    auto mostra = [](std::string texto, bool falha) {
        // Line breaks at the end suit a terminal but would leave blank lines in a box.
        while (!texto.empty() && texto.back() == '\n')
            texto.pop_back();
        // No text, no message: an empty stream opens no box.
        if (!texto.empty())
            MostraMensagem(texto, falha);
    };
    mostra(erro.str(), true);
    mostra(saida.str(), false);
    return codigo;
}

// Commands that take nothing after their switch.
template <int (*F)()> std::optional<int> Sozinho(const std::vector<std::string>& argumentos) {
    // The switch itself is the one element, so "--once x" is rejected and leads to the help.
    if (argumentos.size() != 1)
        return std::nullopt;
    return F();
}

int Ajuda() {
    MostraAjuda(std::cout);
    return 0;
}

int Versao() {
    std::cout << VersaoArquivo(CriaMaquinaSistema()->CaminhoExecutavel()) << "\n";
    return 0;
}

int Console() {
    return Servico(ModoExecucao::Console);
}

std::optional<int> ComoServico(const std::vector<std::string>&) {
    // The first function runs the service; the second answers a start by hand and supplies the
    // exit code 2.
    return DespachaServico([] { return Servico(ModoExecucao::Servico); }, IniciadoAMao);
}

std::optional<int> Instala(const std::vector<std::string>& argumentos) {
    // Serves both /install and /uninstall: the switches are analysed again from the full list,
    // where main has left /silent in place.
    return InstalaOuRemove(AnalisaComutadores(argumentos));
}

std::optional<int> ScriptDespertar(const std::vector<std::string>& argumentos) {
    return ComandoScriptDespertar(argumentos, std::cout);
}

std::optional<int> Chaves(const std::vector<std::string>& argumentos) {
    // One folder at most may follow the switch; without it an empty text is passed on.
    if (argumentos.size() > 2)
        return std::nullopt;
    return CriaChaves(argumentos.size() == 2 ? argumentos[1] : "");
}

std::optional<int> Assina(const std::vector<std::string>& argumentos) {
    return AssinaArquivo(argumentos);
}

const std::vector<Comando>& Comandos() {
    // Built once, at the first call, and kept until the program ends, so references to its rows
    // stay valid. The order of the rows is the order in the help and the manual page.
    static const std::vector<Comando> comandos = {
        {"", nullptr, "", "run as the service; only the service manager starts it this way", false,
         ComoServico},
        {"/install", nullptr, "[/silent]",
         std::string("install the service ") + NomesSistema().servico +
             ", started at boot after the local Firebird server (also -install, any letter "
             "case)",
         true, Instala},
        {"/uninstall", nullptr, "[/silent]", "remove the service", true, Instala},
        {"/silent", nullptr, "", "with /install or /uninstall: print nothing on success", true,
         nullptr},
        {"--console", nullptr, "",
         "run the service in the foreground; Ctrl+C stops it at the start of the next pass, "
         "after the current pause",
         false, Sozinho<Console>},
        {"--once", nullptr, "",
         "start up, run one cycle without the pause, and exit (at a terminal with a progress "
         "line while the batch runs)",
         false, Sozinho<UmaVez>},
        {"--status", nullptr, "[--json] [--live] [--prometheus]",
         "print what the last cycle did and what is wrong (from <STATION>.status.json); --json "
         "as JSON; --prometheus as Prometheus metrics (for node_exporter's textfile "
         "collector); --live also asks the server how many entries are pending now. Exit code: "
         "0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (a monitoring plugin's)",
         false, ComandoOperador},
        {"--dry-run", nullptr, "",
         "show what one cycle would do to each pending entry, inside transactions that are "
         "always rolled back; nothing is written, logged or registered. Exit code 0: every "
         "entry would apply, 1: some would fail, 2: it could not run",
         false, ComandoOperador},
        {"--queue-report", nullptr, "[--json] [--html FILE]",
         "(head office) per branch and register, the pending entries of the server's queue "
         "and the oldest one's date, the oldest first; --json as JSON (with the tables of the "
         "entries); --html writes FILE, one self-contained page with a chart of the backlog",
         false, ComandoOperador},
        {"--wakeup-sql", nullptr, "[--remove]",
         "(head office) print the isql script that installs on the head-office database the "
         "trigger waking each register's station when an entry is queued for it; --remove: the "
         "script that takes it away (both may run again harmlessly)",
         false, ScriptDespertar},
        {"--make-update-key", nullptr, "[FOLDER]",
         "write a new update key pair (replicorda-update.key, owner-only, and "
         "replicorda-update.pub, for the stations) into FOLDER",
         false, Chaves},
        {"--sign-update", nullptr,
         "FILE --versao TEXT --key SECRETFILE [--out BLOBFILE] [--sql SCRIPTFILE]",
         "write the signed blob to store for FILE as version TEXT (default BLOBFILE: "
         "FILE.signed), and with --sql an isql script that stores it on the server; FILE must "
         "be a Linux x86-64 or Windows x86-64 build of Replicorda carrying the version TEXT",
         false, Assina},
        {"--scramble-password", nullptr, "",
         "read a password from standard input and print the text to store in the vault's "
         "SENHAS table for it (with REPLICORDA_CHAVE_SENHA)",
         false, Sozinho<EmbaralhaSenha>},
        {"--version", nullptr, "", "print the executable's version (major.minor.release.build)",
         false, Sozinho<Versao>},
        {"--help", "-h", "", "print this text", false, Sozinho<Ajuda>},
    };
    return comandos;
}

// The manual page from the rows --help prints; the build writes it with this switch, left
// out of --help as no one else needs it.
int PaginaDoManual() {
    DescricaoManual d;
    d.versao = VersaoArquivo(CriaMaquinaSistema()->CaminhoExecutavel());
    d.nome = "replication service of Firebird point-of-sale stations";
    d.resumo = Resumo;
    // The final flag repeats the filter of MostraAjuda's usage line: false for the run without
    // arguments and for rows without a function.
    for (const auto& c : Comandos())
        d.comandos.push_back(
            {std::string(c.nome) + (c.outroNome ? std::string(", ") + c.outroNome : ""),
             c.argumentos, c.ajuda, *c.nome != '\0' && c.executa != nullptr});
    for (const auto& a : Ajustes)
        d.ajustes.push_back({a.nome, "", a.ajuda});
    d.notas = Notas();
    std::cout << PaginaManual(d);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> argumentos(argv + 1, argv + argc);
    try {
        // Only when it is the sole argument; with anything after it, it is treated like any
        // unknown switch.
        if (argumentos == std::vector<std::string>{"--manual-page"})
            return PaginaDoManual();
        // The service host's switches count wherever they stand; its modifiers are left out
        // of what the other commands see.
        std::vector<std::string> outros;
        // The arguments are the outer loop, so the first one that names an action decides. For
        // "/silent /install", /silent is set aside as a modifier, then /install runs with both in
        // its list.
        for (const auto& a : argumentos) {
            bool modificador = false;
            for (const auto& c : Comandos()) {
                if (!c.doHospede || !EhComutador(a, c.nome))
                    continue;
                // Dereferenced without a check: a host row with a function must always return a
                // code, as Instala does.
                if (c.executa)
                    return *c.executa(argumentos);
                modificador = true;
            }
            if (!modificador)
                outros.push_back(a);
        }
        for (const auto& c : Comandos()) {
            // With nothing left only the row with the empty name fits; otherwise the first
            // argument must equal a name exactly, letter case included.
            const bool cabe =
                outros.empty() ? *c.nome == '\0'
                               : outros[0] == c.nome || (c.outroNome && outros[0] == c.outroNome);
            if (c.doHospede || !c.executa || !cabe)
                continue;
            // Receives the list without modifiers, its own switch first.
            if (auto codigo = c.executa(outros))
                return *codigo;
            // The switch was found but its arguments do not fit, so no other row is tried and the
            // help follows.
            break;
        }
        std::cerr << "replicorda: unknown arguments\n\n";
        MostraAjuda(std::cerr);
        return 2;
    } catch (const std::exception& e) {
        // Last stop for whatever the commands let through, such as an invalid setting with
        // --console.
        std::cerr << "replicorda: " << e.what() << std::endl;
        return 1;
    }
}
