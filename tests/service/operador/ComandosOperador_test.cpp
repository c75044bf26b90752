// The operator's commands: --status and --live at the command line, odd texts in their
// output, and the built executable as the station's IT staff run it.

#include "EstacaoTeste.h"
#include "OperadorTeste.h"
#include "Processo.h"
#include "ServicoTeste.h"
#include "platform/Executavel.h"
#include "service/operador/ComandosOperador.h"
#include "service/operador/ConsultaFila.h"
#include "service/operador/Simulacao.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using test::EstadoBase;
using test::Mais;

// Checks the operator commands at two levels: directly, calling ComandoStatus, SimulaLote and
// PendenciaDoCaixa with a string stream and a clock the test sets, and from outside, running the
// built program as a child process. Exit codes carry the verdict: 0 for OK, 1 for WARNING, 2 for
// CRITICAL and 3 for UNKNOWN. The first two tests run a service cycle that leaves a status record,
// then move the clock or the limits and read the verdict again. Steps within a test build on each
// other's queue, record and configuration, so their order matters.
class ComandosOperadorTest : public test::OperadorTeste {};

TEST_F(ComandosOperadorTest, StatusNaLinhaDeComando) {
    std::ostringstream saida;
    // No record yet.
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, false, saida), 2);
    // rfind with position 0 can match only at the start, so this is a "starts with" test. The
    // verdict has to open the output, not merely occur in it.
    EXPECT_EQ(saida.str().rfind("REPLICORDA CRITICAL - no status record", 0), 0u) << saida.str();
    // A record that cannot be read.
    test::GravaBytes(Arquivo(), "{ not json");
    // Empties the stream between calls; otherwise the starts-with checks below would still see the
    // previous command's output.
    saida.str("");
    // An unreadable record gives 3, while a missing one gives 2: the first says nothing about the
    // station, the second is a definite problem.
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, false, saida), 3);
    EXPECT_EQ(saida.str().rfind("REPLICORDA UNKNOWN - ", 0), 0u) << saida.str();
    fs::remove(Arquivo());

    // After a cycle with a failing entry: OK, then WARNING once it fails for too long.
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    // The entry fails in this cycle, yet the verdict stays OK because the failure is not old
    // enough to alert. The output must still name the entry.
    servico->ExecutaUmaVez();
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, false, saida), 0);
    EXPECT_EQ(saida.str().rfind("REPLICORDA OK - in step\n", 0), 0u) << saida.str();
    EXPECT_NE(saida.str().find("NAO_CATALOGADA"), std::string::npos);
    // The clock moves on by 2 from InicioOperador, against a failure limit of 1 and a no-cycle
    // limit of 30. The wide second limit is there so that the failing entry, not the age of the
    // last cycle, is what raises the warning.
    configuracao.alertaFalhaMinutos = 1;
    configuracao.alertaSemCicloMinutos = 30;
    relogio->agora = Mais(test::InicioOperador, 2);
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, true, false, saida), 1);
    auto j = nlohmann::json::parse(saida.str());
    EXPECT_EQ(j["check"]["state"], "WARNING");
    EXPECT_EQ(j["check"]["exit_code"], 1);
    EXPECT_EQ(j["failing_entries"][0]["table"], "NAO_CATALOGADA");

    // --live: the server's queue now, and its oldest entry's age; nothing is written there.
    const auto servidorAntes = Conteudo(bancoServidor);
    // Both databases are captured before the live queries and compared after them, so a write by
    // --live to either one fails the test.
    const auto pdvAntes = Conteudo(bancoPdv);
    relogio->agora = {2026, 1, 1, 8, 10, 0, 0};
    // These two limits are raised out of reach so that the record can raise no alert of its own.
    // The verdicts that follow then depend on the live queue alone.
    configuracao.alertaSemCicloMinutos = 100000000;
    configuracao.alertaFalhaMinutos = 100000000;
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, true, true, saida), 0);
    j = nlohmann::json::parse(saida.str());
    EXPECT_EQ(j["live"]["pending"], 1);
    EXPECT_EQ(j["live"]["register"], 3);
    EXPECT_EQ(j["live"]["oldest"], "2026-01-01T08:00:00");
    // The pending entry dates from 08:00. At 08:10 it was 10 minutes old and the verdict was OK;
    // at 08:16 it is 16 minutes old and passes the pending limit, which this test leaves as the
    // fixture set it.
    relogio->agora = {2026, 1, 1, 8, 16, 0, 0};
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, true, saida), 1);
    EXPECT_NE(saida.str().find("the oldest pending entry is 16 min old"), std::string::npos)
        << saida.str();
    EXPECT_NE(saida.str().find("Now on the server: 1 entries pending"), std::string::npos);
    EXPECT_EQ(Conteudo(bancoServidor), servidorAntes);
    EXPECT_EQ(Conteudo(bancoPdv), pdvAntes);

    // --live without a server: UNKNOWN, and the record's own verdict is still given.
    GravaSysemp(servidor.Porta(), (pasta / "nao_existe.fdb").string());
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, true, saida), 3);
    EXPECT_EQ(saida.str().rfind("REPLICORDA UNKNOWN - the queue could not be read", 0), 0u)
        << saida.str();
    // With the failure limit back at 1 the record yields a WARNING again. That outranks the
    // UNKNOWN of the live query, so the exit code is 1, but the unread queue must still be
    // mentioned.
    configuracao.alertaFalhaMinutos = 1;
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, true, saida), 1);
    EXPECT_NE(saida.str().find("UNKNOWN: the queue could not be read"), std::string::npos)
        << saida.str();
}

// Odd texts of the queue and of the databases reach a terminal and a monitoring system
// escaped, the plugin's first line stays one line without "|", and the record keeps them
// exactly (JSON has escapes of its own), cut at 1 KB.
TEST_F(ComandosOperadorTest, TextosEstranhosNaSaida) {
    // Widens the clause column so that the 30 KB case below fits in it.
    ExecutaNoServidor("ALTER TABLE EXPORTAPAF ALTER COLUMN EXP_CONTEUDO TYPE VARCHAR(32000)");
    SemRefresco();
    struct Caso {
        const char* nome;
        std::string tabela, clausula;
    };
    // The order matters: later checks pick cases 2 and 3 by index. The first literal is split
    // after \x07 because C and A are hexadecimal digits and would otherwise be read as part of the
    // escape.
    const std::vector<Caso> casos = {
        {"escape sequence in the table",
         "NAO\x1b[2J\x1b]0;x\x07"
         "CAT",
         "WHERE 1 = 1"},
        {"bar, CR LF and tab in the clause", "NAO_CATALOGADA", "WHERE A = 1 || 'x' |\r\n\tB"},
        {"the server's own multi-line error", "BARRAS", "WHERE BRR_NAO_EXISTE = 1 | 2"},
        {"30 KB clause", "NAO_CATALOGADA", "WHERE " + std::string(30 * 1024, 'w')},
    };
    // Queued in the order of the table, so that failing_entries[i] in the JSON can be compared
    // with casos[i].
    for (const auto& c : casos)
        Enfileira({{c.tabela, "I", c.clausula}});
    servico->ExecutaUmaVez();

    // Accepts newlines but no other control byte, nor DEL. The loop variable is unsigned because,
    // where char is signed, bytes from 0x80 up would be negative and count as below 0x20.
    auto seguro = [](const std::string& texto) {
        for (unsigned char c : texto)
            if ((c < 0x20 && c != '\n') || c == 0x7F)
                return false;
        return true;
    };
    configuracao.alertaFalhaMinutos = 1;
    relogio->agora = Mais(test::InicioOperador, 2);
    std::ostringstream saida;
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, false, saida), 1);
    const std::string texto = saida.str();
    EXPECT_TRUE(seguro(texto)) << texto;
    // No "|" anywhere: after one, a monitoring system reads performance data.
    EXPECT_EQ(texto.find('|'), std::string::npos) << texto;
    const std::string primeira = texto.substr(0, texto.find('\n'));
    // The single escape byte comes out as the four visible characters \x1b, so a terminal shows
    // the sequence instead of obeying it.
    EXPECT_NE(primeira.find("NAO\\x1b[2J\\x1b]0;x\\x07CAT"), std::string::npos) << primeira;
    // In the text output each bar becomes \x7c, and CR, LF and tab become \r, \n and \t, which
    // keeps the entry on one line.
    EXPECT_NE(texto.find(" (NAO_CATALOGADA I WHERE A = 1 \\x7c\\x7c 'x' \\x7c\\r\\n\\tB) has "
                         "been failing"),
              std::string::npos)
        << texto;
    // One clause alone is 30 KB, so the output can stay under this bound only if long texts are
    // shortened.
    EXPECT_LT(texto.size(), 8000u);

    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, true, false, saida), 1);
    EXPECT_TRUE(seguro(saida.str()));
    // Bytes from 0x80 up must have been written as JSON escapes. ASSERT ends the test at the first
    // offender instead of reporting one failure per byte.
    for (unsigned char c : saida.str())
        ASSERT_LT(c, 0x80) << "JSON output in ASCII";
    const auto j = nlohmann::json::parse(saida.str());
    ASSERT_EQ(j["failing_entries"].size(), casos.size());
    EXPECT_EQ(j["failing_entries_total"], casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].nome);
        const auto& f = j["failing_entries"][i];
        EXPECT_EQ(f["table"], casos[i].tabela);
        // The expected value goes through the same cut as the record, so the 30 KB clause is
        // compared in its shortened form.
        EXPECT_EQ(f["clause"], CortaTexto(casos[i].clausula));
        // Leaves room above the 1 KB cut for the note that says how much was removed.
        EXPECT_LE(f["error"].get<std::string>().size(), 1100u);
        EXPECT_FALSE(f["error"].get<std::string>().empty());
    }
    // Firebird's error is several lines; in the status output it is one.
    EXPECT_NE(j["failing_entries"][2]["error"].get<std::string>().find('\n'), std::string::npos);
    // The note gives the length before the cut: 6 bytes of "WHERE " plus 30 * 1024 = 30720 make
    // 30726.
    EXPECT_NE(
        j["failing_entries"][3]["clause"].get<std::string>().find("[cut: 30726 bytes in all]"),
        std::string::npos);

    // The dry run prints the same texts escaped.
    std::ostringstream simulacao;
    // The entries are still queued after the failed cycle, so the dry run meets the same four and
    // returns 1 because they would fail.
    EXPECT_EQ(SimulaLote(*servico, simulacao), 1);
    EXPECT_TRUE(seguro(simulacao.str())) << simulacao.str();
    EXPECT_NE(simulacao.str().find("NAO\\x1b[2J"), std::string::npos) << simulacao.str();
}

// --live finds the oldest dated entry whatever the queue's order; undated entries are
// counted, never taken for the oldest.
TEST_F(ComandosOperadorTest, AoVivoComDatasNulas) {
    SemRefresco();
    // One queue and the answer expected for it. The code can be set while maisAntiga is empty:
    // with undated entries only, there is an entry to name but no age to give.
    struct Caso {
        const char* nome;
        std::vector<test::Entrada> entradas;
        std::string anulaDatas, anulaHoras; // codes whose date / time become NULL
        std::optional<std::string> maisAntiga;
        std::optional<int> codigo;
        int semData;
    };
    // Fixes the code explicitly, since the cases depend on which entry comes first by code and
    // refer to entries by code when clearing dates.
    auto entrada = [](int codigo, std::string data, std::string hora) {
        test::Entrada e{"NAO_CATALOGADA", "I", "WHERE 1 = 1"};
        e.codigo = codigo;
        e.data = std::move(data);
        e.hora = std::move(hora);
        return e;
    };
    // In the second case code 4 is inserted before 3 and 3 is expected, so queue order means code
    // order, not insertion order. In the third, entry 6 loses its 08:00 and counts as 00:00, which
    // puts it ahead of entry 5 at 06:00. In the fourth, the entry from 2030 has the lower code,
    // yet 8 is the oldest.
    const std::vector<Caso> casos = {
        {"an undated entry ahead of one from 2020",
         {entrada(1, "2026-01-01", "08:00:00"), entrada(2, "2020-05-01", "10:00:00")},
         "1",
         "",
         "2020-05-01T10:00:00",
         2,
         1},
        {"only undated entries: the first in queue order",
         {entrada(4, "2026-01-01", "08:00:00"), entrada(3, "2026-01-01", "08:00:00")},
         "3, 4",
         "3",
         std::nullopt,
         3,
         2},
        {"a date without a time counts from midnight",
         {entrada(5, "2021-01-01", "06:00:00"), entrada(6, "2021-01-01", "08:00:00")},
         "",
         "6",
         "2021-01-01T00:00:00",
         6,
         0},
        {"a date in the future is not the oldest",
         {entrada(7, "2030-01-01", "08:00:00"), entrada(8, "2026-01-01", "08:00:00")},
         "",
         "",
         "2026-01-01T08:00:00",
         8,
         0},
        {"empty queue", {}, "", "", std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ExecutaNoServidor("DELETE FROM EXPORTAPAF");
        if (!c.entradas.empty())
            Enfileira(c.entradas);
        // Skipped when the list is empty, because "IN ()" is not valid SQL.
        if (!c.anulaDatas.empty())
            ExecutaNoServidor("UPDATE EXPORTAPAF SET EXP_DATA = NULL WHERE EXP_CODIGO IN (" +
                              c.anulaDatas + ")");
        if (!c.anulaHoras.empty())
            ExecutaNoServidor("UPDATE EXPORTAPAF SET EXP_HORA = NULL WHERE EXP_CODIGO IN (" +
                              c.anulaHoras + ")");
        const auto p = PendenciaDoCaixa(pasta.Caminho(), "CAIXA01", configuracao);
        EXPECT_EQ(p.pendentes, static_cast<int>(c.entradas.size()));
        // Turns the optional date into optional text, so that "no date" compares equal to nullopt
        // and a mismatch prints readably.
        EXPECT_EQ(p.maisAntiga ? std::optional(TextoDataHora(*p.maisAntiga)) : std::nullopt,
                  c.maisAntiga);
        EXPECT_EQ(p.codigoMaisAntiga, c.codigo);
        EXPECT_EQ(p.semData, c.semData);
    }

    // The first case through the command: a WARNING naming the entry from 2020.
    ExecutaNoServidor("DELETE FROM EXPORTAPAF");
    Enfileira(casos[0].entradas);
    ExecutaNoServidor("UPDATE EXPORTAPAF SET EXP_DATA = NULL WHERE EXP_CODIGO = 1");
    relogio->agora = {2026, 1, 1, 8, 10, 0, 0};
    // Writes a record whose cycle starts and ends at the current clock, so that no stale cycle
    // adds to the verdict and the warning comes from the live queue.
    auto e = EstadoBase();
    e.inicio = e.fim = relogio->agora;
    GravaEstado(Arquivo(), e);
    std::ostringstream saida;
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, true, saida), 1);
    EXPECT_NE(saida.str().find("the oldest pending entry is "), std::string::npos) << saida.str();
    // Entry 1 has lost its date, so entry 2 is named although it is second in the queue. The text
    // form separates date and time with a space, where the JSON uses a T.
    EXPECT_NE(saida.str().find("(entry 2, queued 2020-05-01 10:00:00"), std::string::npos)
        << saida.str();
    EXPECT_NE(saida.str().find("1 without a date (age unknown)"), std::string::npos) << saida.str();
}

// --- The built executable, as the station's IT staff run it ---

TEST_F(ComandosOperadorTest, ComandosNoExecutavel) {
    // copy_file without options fails if the target exists, so any earlier file of that name goes
    // first; remove accepts a missing file.
    fs::remove(pasta / "replicorda");
    fs::copy_file(REPLICORDA_EXECUTAVEL, pasta / "replicorda");
    // The child process runs under this machine's real name, not the fixture's register name, so
    // the machine is registered in the database and its record is looked up under that name.
    const std::string estacao = test::NomeEstacaoDestaMaquina();
    test::RegistraEstaMaquina(servidor, bancoPdv);
    const std::vector<std::string> ambiente = {
        "NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
        "REPLICORDA_SENHA_COFRE=" + servidor.Senha("SYSDBA"),
        // The entries are dated in the past of this machine's clock.
        "REPLICORDA_ALERTA_PENDENTE_MINUTOS=100000000"};
    // Runs the copy in the station's folder with the shared environment. The captured text can
    // include standard error as well, which is why some checks below look only at its beginning or
    // cut it before parsing.
    auto roda = [&](std::vector<std::string> argumentos) {
        argumentos.insert(argumentos.begin(), (pasta / "replicorda").string());
        return test::ExecutaProcesso(argumentos, ambiente, "", servidor.Pasta() / "tmp");
    };
    auto r = roda({"--help"});
    for (const char* item :
         {"--status [--json] [--live]", "--dry-run", "--queue-report [--json]",
          "REPLICORDA_ALERTA_FALHA_MINUTOS", "REPLICORDA_ALERTA_PENDENTE_MINUTOS",
          "REPLICORDA_ALERTA_SEM_CICLO_MINUTOS", "REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS",
          ".status.json"})
        EXPECT_NE(r.saida.find(item), std::string::npos) << item;
    r = roda({"--status"});
    EXPECT_EQ(r.codigoSaida, 2) << r.saida;

    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    r = roda({"--dry-run"});
    EXPECT_EQ(r.codigoSaida, 1) << r.saida;
    EXPECT_NE(r.saida.find("would fail: "), std::string::npos) << r.saida;
    // A dry run must leave no trace in the station's folder, not even the log directory. This has
    // to be checked before --once runs.
    EXPECT_FALSE(fs::exists(pasta / "log"));

    r = roda({"--once"});
    // A completed cycle exits with 0 even though its entry failed; the failure is reported through
    // the status record, and the entry stays pending for the checks below.
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_EQ(r.saida.find("entries/s"), std::string::npos)
        << "no progress line without a terminal";
    EXPECT_TRUE(fs::exists(pasta / (estacao + ".status.json")));

    r = roda({"--status", "--live"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_EQ(r.saida.rfind("REPLICORDA OK - in step\n", 0), 0u) << r.saida;
    EXPECT_NE(r.saida.find("Now on the server: 1 entries pending"), std::string::npos) << r.saida;
    // The command has to come first. With --json in front this is a general usage error, code 2,
    // whereas a bad option after --status gives 3.
    r = roda({"--json", "--status"});
    EXPECT_EQ(r.codigoSaida, 2) << "--json is an option of --status, not a command";
    r = roda({"--status", "--verbose"});
    EXPECT_EQ(r.codigoSaida, 3) << "a monitoring plugin's usage error is UNKNOWN";
    EXPECT_EQ(r.saida.rfind("REPLICORDA UNKNOWN - unknown option --verbose", 0), 0u) << r.saida;
    r = roda({"--status", "--json"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_EQ(nlohmann::json::parse(r.saida)["failing_entries"][0]["table"], "NAO_CATALOGADA");

    r = roda({"--status"});
    EXPECT_EQ(r.codigoSaida, 0);
    // A copy, because roda holds ambiente by reference and later calls need it without the bad
    // setting. Runs with comAlerta therefore call ExecutaProcesso directly.
    auto comAlerta = ambiente;
    comAlerta.push_back("REPLICORDA_ALERTA_SEM_CICLO_MINUTOS=abc");
    r = test::ExecutaProcesso({(pasta / "replicorda").string(), "--status"}, comAlerta, "",
                              servidor.Pasta() / "tmp");
    EXPECT_EQ(r.codigoSaida, 3) << r.saida;
    EXPECT_NE(r.saida.find("REPLICORDA_ALERTA_SEM_CICLO_MINUTOS"), std::string::npos);

    // JSON on every path of --status --json: an invalid setting, an unknown option.
    comAlerta.push_back("REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS=0");
    for (const auto& argumentos : std::vector<std::vector<std::string>>{
             {"--status", "--json"}, {"--status", "--json", "--live"}}) {
        auto linha = argumentos;
        linha.insert(linha.begin(), (pasta / "replicorda").string());
        r = test::ExecutaProcesso(linha, comAlerta, "", servidor.Pasta() / "tmp");
        EXPECT_EQ(r.codigoSaida, 3) << r.saida;
        const auto j = nlohmann::json::parse(r.saida);
        EXPECT_EQ(j["check"]["state"], "UNKNOWN");
        EXPECT_EQ(j["check"]["exit_code"], 3);
        EXPECT_NE(j["check"]["problems"][0]["text"].get<std::string>().find(
                      "REPLICORDA_ALERTA_SEM_CICLO_MINUTOS"),
                  std::string::npos);
    }
    // --json stands after the unknown option here, so the error can be given as JSON only if the
    // arguments past the bad one are taken into account.
    r = roda({"--status", "--verbose", "--json"});
    EXPECT_EQ(r.codigoSaida, 3);
    EXPECT_EQ(nlohmann::json::parse(r.saida)["check"]["problems"][0]["text"],
              "unknown option --verbose");
    r = test::ExecutaProcesso({(pasta / "replicorda").string(), "--queue-report", "--json"},
                              comAlerta, "", servidor.Pasta() / "tmp");
    EXPECT_EQ(r.codigoSaida, 1);
    // The JSON comes first and a plain "replicorda:" message may follow, so the text is cut there
    // before parsing. If there is no such message, find returns npos and substr keeps everything.
    EXPECT_TRUE(
        nlohmann::json::parse(r.saida.substr(0, r.saida.find("replicorda:"))).contains("error"))
        << r.saida;

    r = roda({"--queue-report", "--json", "--bogus"});
    EXPECT_EQ(r.codigoSaida, 1);
    EXPECT_TRUE(
        nlohmann::json::parse(r.saida.substr(0, r.saida.find("replicorda:"))).contains("error"))
        << r.saida;

    r = roda({"--queue-report"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("1 entries pending for 1 registers"), std::string::npos) << r.saida;

    // The head office's page, written where asked.
    const auto pagina = servidor.Pasta() / "tmp" / "fila.html";
    r = roda({"--queue-report", "--html", pagina.string()});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    // Under the sanitizers their report follows on standard error.
    EXPECT_EQ(
        r.saida.rfind("wrote " + pagina.string() + ": 1 entries pending for 1 registers\n", 0), 0u)
        << r.saida;
    EXPECT_NE(test::LeBytes(pagina).find("<td class=\"n pending\">1</td>"), std::string::npos);
    // Deleted so that the existence check after the next run shows whether the refused combination
    // of --html and --json wrote a page.
    fs::remove(pagina);
    r = roda({"--queue-report", "--html", pagina.string(), "--json"});
    EXPECT_EQ(r.codigoSaida, 1) << r.saida;
    EXPECT_FALSE(fs::exists(pagina));
    r = roda({"--queue-report", "--html"});
    // A missing file name is a usage error, code 2, unlike the refused combination above, which
    // gives 1.
    EXPECT_EQ(r.codigoSaida, 2) << "FILE missing: " << r.saida;
}

} // namespace
} // namespace replicorda
