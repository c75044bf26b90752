// The status record as Prometheus metrics: the exposition's text, its escaping, the lines
// for a station without a record, and the built executable's output as promtool reads it.

#include "Falsos.h"
#include "Processo.h"
#include "service/operador/ComandosOperador.h"
#include "service/operador/MetricasPrometheus.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using platform::DataHora;

// Compares the Prometheus text made from a status record, character by character where it matters,
// and has promtool judge it where promtool is installed. Registro supplies one fixed record,
// Exposicao turns it and a chosen verdict into text at a fixed moment, and Promtool runs the
// checker on that text. Later tests move outward from there: the table of metrics, the alert rules
// of the README, then the built executable with its exit codes. A missing promtool skips or leaves
// out the checks that need it, while the text comparisons before them still run.
const char* const CaminhoPromtool = "/usr/bin/promtool";

// A finished cycle with two failing entries. The station's name holds a double quote, a backslash
// and a line feed, the three characters a label value has to escape. The counts differ where they
// can (5 pending, 3 applied, 2 failed), so that a metric fed from the wrong field shows up.
// Changing a value here changes the text expected in ExposicaoDeUmRegistro.
EstadoCiclo Registro() {
    EstadoCiclo e;
    e.versao = "1.2.3.4";
    e.estacao = "CAIXA \"01\"\\\nB";
    e.filial = 7;
    e.caixa = 3;
    e.inicio = {2026, 3, 10, 9, 59, 0, 0};
    e.fim = {2026, 3, 10, 10, 0, 0, 0};
    e.resultado = ResultadoCiclo::Concluido;
    e.pendentes = 5;
    e.aplicadas = 3;
    e.falhas = 2;
    // Matches the two entries pushed below; replicorda_failing_entries is expected to be this 2.
    e.totalComFalha = 2;
    EntradaComFalha f;
    f.codigo = 11;
    f.primeiraFalha = {2026, 3, 10, 9, 0, 0, 0};
    f.ultimaFalha = e.inicio;
    e.entradasComFalha.push_back(f);
    // push_back copied the first entry, so f is reused for a second one that began failing half an
    // hour later. The age metric must take the older of the two: 09:00 to 10:05 is 3900 seconds,
    // where 09:30 would give 2100.
    f.primeiraFalha = {2026, 3, 10, 9, 30, 0, 0};
    e.entradasComFalha.push_back(f);
    return e;
}

// 2026-03-10T10:05:00 local is 1773137100 (UTC) in these tests.
const DataHora Agora{2026, 3, 10, 10, 5, 0, 0};
// Has to name the same moment as Agora, since the expected timestamps rest on the pair: a start at
// 09:59:00 is 360 seconds before 10:05:00, so 1773137100 - 360 = 1773136740.
constexpr std::int64_t AgoraUnix = 1773137100;

// Builds the argument of TextoPrometheus from what a test varies: the record, the verdict and the
// live count. The moment is fixed, so the ages and timestamps in the result don't depend on when
// the test runs.
std::string Exposicao(const std::optional<EstadoCiclo>& estado, Gravidade gravidade,
                      const std::optional<PendenciaAoVivo>& aoVivo = std::nullopt) {
    Avaliacao a;
    // The verdict is set by adding a reason of that severity; for Ok nothing is added. The reason
    // "x" must not reach the text, which the two whole-text comparisons below would show.
    if (gravidade != Gravidade::Ok)
        Acrescenta(a, gravidade, "x");
    return TextoPrometheus({estado, a, aoVivo, Agora, AgoraUnix});
}

// promtool's verdict on a text (its code and what it said), or nothing without promtool.
std::optional<test::ResultadoProcesso> Promtool(const std::string& texto) {
    if (!fs::exists(CaminhoPromtool))
        return std::nullopt;
    test::PastaTemporaria pasta;
    // The text goes in as standard input, where promtool check metrics reads it.
    return test::ExecutaProcesso({CaminhoPromtool, "check", "metrics"}, {}, texto, pasta.Caminho());
}

// Compares the whole text, so the order of the metrics, their HELP and TYPE lines and the absence
// of further ones are checked as well. The record has no wake-up state, hence no
// replicorda_wakeup_state here. Aviso becomes the 1 of replicorda_check_state.
TEST(MetricasPrometheusTest, ExposicaoDeUmRegistro) {
    PendenciaAoVivo aoVivo;
    // Differs from the record's 5 pending entries, so that the live metric and the last cycle's
    // cannot be mistaken for each other.
    aoVivo.pendentes = 4;
    EXPECT_EQ(Exposicao(Registro(), Gravidade::Aviso, aoVivo),
              "# HELP replicorda_status_up Whether the station's status record could be read (1) "
              "or not (0).\n"
              "# TYPE replicorda_status_up gauge\n"
              "replicorda_status_up 1\n"
              "# HELP replicorda_check_state The verdict of replicorda --status: 0 OK, 1 WARNING, "
              "2 CRITICAL, 3 UNKNOWN.\n"
              "# TYPE replicorda_check_state gauge\n"
              "replicorda_check_state 1\n"
              "# HELP replicorda_info The executable's version and the station of the last "
              "cycle.\n"
              "# TYPE replicorda_info gauge\n"
              "replicorda_info{version=\"1.2.3.4\",station=\"CAIXA \\\"01\\\"\\\\\\nB\","
              "branch=\"7\",register=\"3\"} 1\n"
              "# HELP replicorda_last_cycle_start_timestamp_seconds When the last cycle started, "
              "as a Unix time.\n"
              "# TYPE replicorda_last_cycle_start_timestamp_seconds gauge\n"
              "replicorda_last_cycle_start_timestamp_seconds 1773136740\n"
              "# HELP replicorda_last_cycle_end_timestamp_seconds When the last cycle ended, as a "
              "Unix time.\n"
              "# TYPE replicorda_last_cycle_end_timestamp_seconds gauge\n"
              "replicorda_last_cycle_end_timestamp_seconds 1773136800\n"
              "# HELP replicorda_last_cycle_outcome How the last cycle ended: 1 for its outcome, "
              "0 for the others.\n"
              "# TYPE replicorda_last_cycle_outcome gauge\n"
              "replicorda_last_cycle_outcome{outcome=\"completed\"} 1\n"
              "replicorda_last_cycle_outcome{outcome=\"waited_without_server\"} 0\n"
              "replicorda_last_cycle_outcome{outcome=\"failed\"} 0\n"
              "replicorda_last_cycle_outcome{outcome=\"update_installed\"} 0\n"
              "replicorda_last_cycle_outcome{outcome=\"stopped\"} 0\n"
              "# HELP replicorda_last_cycle_entries_pending Queue entries the last cycle found "
              "pending for this register.\n"
              "# TYPE replicorda_last_cycle_entries_pending gauge\n"
              "replicorda_last_cycle_entries_pending 5\n"
              "# HELP replicorda_last_cycle_entries_applied Queue entries the last cycle "
              "applied.\n"
              "# TYPE replicorda_last_cycle_entries_applied gauge\n"
              "replicorda_last_cycle_entries_applied 3\n"
              "# HELP replicorda_last_cycle_entries_failed Queue entries that failed in the last "
              "cycle.\n"
              "# TYPE replicorda_last_cycle_entries_failed gauge\n"
              "replicorda_last_cycle_entries_failed 2\n"
              "# HELP replicorda_failing_entries Queue entries failing now, each kept queued and "
              "tried again every cycle.\n"
              "# TYPE replicorda_failing_entries gauge\n"
              "replicorda_failing_entries 2\n"
              "# HELP replicorda_oldest_failure_age_seconds How long the entry failing for "
              "longest has been failing (0: none is failing).\n"
              "# TYPE replicorda_oldest_failure_age_seconds gauge\n"
              "replicorda_oldest_failure_age_seconds 3900\n"
              "# HELP replicorda_live_entries_pending Queue entries pending for this register on "
              "the server now (--live only).\n"
              "# TYPE replicorda_live_entries_pending gauge\n"
              "replicorda_live_entries_pending 4\n");
}

// With no record the text stops after two metrics: nothing about a last cycle is written, not even
// as zero, so a missing record cannot be read as an idle station.
TEST(MetricasPrometheusTest, SemRegistroSoOEstado) {
    EXPECT_EQ(Exposicao(std::nullopt, Gravidade::Critico),
              "# HELP replicorda_status_up Whether the station's status record could be read (1) "
              "or not (0).\n"
              "# TYPE replicorda_status_up gauge\n"
              "replicorda_status_up 0\n"
              "# HELP replicorda_check_state The verdict of replicorda --status: 0 OK, 1 WARNING, "
              "2 CRITICAL, 3 UNKNOWN.\n"
              "# TYPE replicorda_check_state gauge\n"
              "replicorda_check_state 2\n");
    std::ostringstream saida, erro;
    // The path for a command line that cannot be carried out: it returns 3, the same number it
    // writes as replicorda_check_state, with the metrics on one stream and the reason on the
    // other.
    EXPECT_EQ(StatusDesconhecidoPrometheus("unknown option --x", saida, erro), 3);
    // The leading line feed ties the match to the start of a line, so that the HELP and TYPE
    // lines, which name the metric too, don't count.
    EXPECT_NE(saida.str().find("\nreplicorda_status_up 0\n"), std::string::npos);
    EXPECT_NE(saida.str().find("\nreplicorda_check_state 3\n"), std::string::npos);
    EXPECT_EQ(erro.str(), "replicorda: unknown option --x\n");
}

// The wake-up's state, once a cycle has checked it: one sample per state, the record's names.
TEST(MetricasPrometheusTest, EstadoDoDespertar) {
    auto registro = Registro();
    // Lost is the last of the four states written, so the expected block shows three zeros before
    // its 1. A state that doesn't hold is still written, as 0.
    registro.despertar = SituacaoDespertar{EstadoDespertar::Perdido, Agora, "lost", 300};
    const auto texto = Exposicao(registro, Gravidade::Ok);
    EXPECT_NE(texto.find("# TYPE replicorda_wakeup_state gauge\n"
                         "replicorda_wakeup_state{state=\"live\"} 0\n"
                         "replicorda_wakeup_state{state=\"off\"} 0\n"
                         "replicorda_wakeup_state{state=\"not_installed\"} 0\n"
                         "replicorda_wakeup_state{state=\"lost\"} 1\n"),
              std::string::npos)
        << texto;
    // Without promtool this part is passed over and the test isn't marked as skipped, because the
    // comparison above has already checked something.
    if (auto r = Promtool(texto)) {
        EXPECT_EQ(r->codigoSaida, 0) << r->saida << "\n" << texto;
    }
}

// Checks the table behind the metrics for what the text format relies on, so that a new row with a
// repeated name, an odd character or another type fails here by name.
TEST(MetricasPrometheusTest, TabelaDeMetricas) {
    std::set<std::string> nomes;
    for (const auto& m : Metricas()) {
        const std::string nome = m.nome;
        // insert reports false in second when the name is already in the set.
        EXPECT_TRUE(nomes.insert(nome).second) << "twice: " << nome;
        EXPECT_FALSE(nome.empty());
        // Narrower than Prometheus, which also accepts capitals and colons in a metric's name.
        for (char c : nome)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << nome;
        EXPECT_STREQ(m.tipo, "gauge") << nome;
        // In a HELP line a line feed would end the text early and a backslash would start an
        // escape, so the help texts hold neither.
        EXPECT_EQ(std::string(m.ajuda).find_first_of("\\\n"), std::string::npos) << nome;
    }
    // Backslash, double quote and line feed are the escapes of the format; nothing else.
    for (const auto& [valor, esperado] : std::vector<std::pair<std::string, std::string>>{
             {"simples", "simples"},
             {"a\\b", "a\\\\b"},
             {"\"x\"", "\\\"x\\\""},
             {"l1\nl2", "l1\\nl2"},
             {"tab\there { } = , ção", "tab\there { } = , ção"}})
        EXPECT_EQ(EscapaRotulo(valor), esperado) << valor;
}

// Three shapes of the text: a record without a live count, a record with a default live count, and
// no record.
TEST(MetricasPrometheusTest, PromtoolAceitaAExposicao) {
    for (const auto& texto : {Exposicao(Registro(), Gravidade::Ok),
                              Exposicao(Registro(), Gravidade::Critico, PendenciaAoVivo{}),
                              Exposicao(std::nullopt, Gravidade::Desconhecido)}) {
        auto r = Promtool(texto);
        // The skip leaves the test at the first text, before anything has been checked.
        if (!r)
            GTEST_SKIP() << CaminhoPromtool << " is not installed (Debian's prometheus package)";
        EXPECT_EQ(r->codigoSaida, 0) << r->saida << "\n" << texto;
    }
}

// The README's alert rules, as Prometheus loads them.
TEST(MetricasPrometheusTest, RegrasDeAlertaDoReadme) {
    const std::string readme = test::LeBytes(REPLICORDA_README);
    // The rules are the YAML block that opens directly with "groups:"; another YAML block in the
    // README doesn't match.
    const auto inicio = readme.find("```yaml\ngroups:");
    ASSERT_NE(inicio, std::string::npos);
    const auto fim = readme.find("```\n", inicio + 8);
    // The 8 is the length of the opening fence with its line feed, three backquotes, "yaml" and
    // the line end, so the text begins at "groups:".
    const std::string regras = readme.substr(inicio + 8, fim - inicio - 8);
    // Checked before the skip, so the README's use of this metric is held to even without
    // promtool.
    EXPECT_NE(regras.find("replicorda_failing_entries > 0"), std::string::npos);
    if (!fs::exists(CaminhoPromtool))
        GTEST_SKIP() << CaminhoPromtool << " is not installed (Debian's prometheus package)";
    test::PastaTemporaria pasta;
    test::GravaBytes(pasta / "replicorda.rules.yml", regras);
    auto r = test::ExecutaProcesso(
        {CaminhoPromtool, "check", "rules", (pasta / "replicorda.rules.yml").string()}, {}, "",
        pasta.Caminho());
    EXPECT_EQ(r.codigoSaida, 0) << r.saida << "\n" << regras;
    // An alert added to or taken from the README needs this count changed too.
    EXPECT_NE(r.saida.find("SUCCESS: 2 rules found"), std::string::npos) << r.saida;
}

// The built executable, as the timer of the package runs it: the exit code of --status,
// and text that promtool accepts on every path.
TEST(MetricasPrometheusTest, NoExecutavel) {
    test::PastaTemporaria pasta;
    // The copy runs from the temporary folder, the same folder that ArquivoEstado is given below,
    // so the record it finds is the one this test wrote.
    fs::copy_file(REPLICORDA_EXECUTAVEL, pasta / "replicorda");
    // Takes both lists by value because it changes them: the program's path goes in front of the
    // arguments and an empty NOTIFY_SOCKET after the case's own settings. That variable is how
    // systemd tells a service where to send its notifications.
    auto roda = [&](std::vector<std::string> argumentos, std::vector<std::string> ambiente = {}) {
        argumentos.insert(argumentos.begin(), (pasta / "replicorda").string());
        ambiente.push_back("NOTIFY_SOCKET=");
        return test::ExecutaProcesso(argumentos, ambiente, "", pasta.Caminho());
    };
    struct Caso {
        std::vector<std::string> argumentos;
        std::vector<std::string> ambiente;
        // Whether a record is written before the run.
        bool registro;
        int codigo;
        const char* linha; // a line the output holds
    };
    // With no record the verdict is CRITICAL and the code 2. An unknown option, two output formats
    // at once or a setting that isn't a number make it UNKNOWN and 3, still with metrics on the
    // output.
    const std::vector<Caso> casos = {
        {{"--status", "--prometheus"}, {}, false, 2, "replicorda_status_up 0"},
        {{"--status", "--prometheus", "--bogus"}, {}, false, 3, "replicorda_check_state 3"},
        {{"--status", "--prometheus", "--json"}, {}, false, 3, "replicorda_status_up 0"},
        {{"--status", "--prometheus"},
         {"REPLICORDA_ALERTA_FALHA_MINUTOS=abc"},
         false,
         3,
         "replicorda_check_state 3"},
        // A record ended long ago: no cycle for too long, CRITICAL.
        {{"--status", "--prometheus"}, {}, true, 2, "replicorda_failing_entries 2"},
    };
    // The record's file is named after the station, so the test asks for this machine's name
    // instead of a fixed one.
    const auto arquivo = ArquivoEstado(pasta.Caminho(), test::NomeEstacaoDestaMaquina());
    for (const auto& c : casos) {
        if (c.registro)
            GravaEstado(arquivo, Registro());
        auto r = roda(c.argumentos, c.ambiente);
        // Taken away after each run so that the next case starts without a record; removing a file
        // that isn't there is no error.
        fs::remove(arquivo);
        const std::string contexto = c.argumentos.back() + ": " + r.saida;
        EXPECT_EQ(r.codigoSaida, c.codigo) << contexto;
        // The line feeds on both sides demand the whole line, so "replicorda_failing_entries 2"
        // would not match a value of 20.
        EXPECT_NE(r.saida.find(std::string("\n") + c.linha + "\n"), std::string::npos) << contexto;
        // Standard error (a reason) comes after the metrics in r.saida: check only these.
        auto texto = r.saida.substr(0, r.saida.find("replicorda: "));
        // When no reason was printed, find gives npos and texto is the whole output. The HELP
        // text's "replicorda --status: " doesn't contain "replicorda: ", so it doesn't cut the
        // metrics short.
        if (auto p = Promtool(texto)) {
            EXPECT_EQ(p->codigoSaida, 0) << p->saida << "\n" << texto;
        }
    }
    // An unreadable record is UNKNOWN, as --status says.
    test::GravaBytes(arquivo, "{not json");
    auto r = roda({"--status", "--prometheus"});
    EXPECT_EQ(r.codigoSaida, 3) << r.saida;
    // The metric is 0 as for a record that isn't there; the exit code, 3 and not 2, tells the two
    // apart.
    EXPECT_NE(r.saida.find("\nreplicorda_status_up 0\n"), std::string::npos) << r.saida;
}

} // namespace
} // namespace replicorda
