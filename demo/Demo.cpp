// The demo: a private Firebird server with a head-office database, a station (PDV)
// database and a password vault; a station folder with the service beside its settings;
// the queue of demo/fila.sql; two cycles of the real service; and a report of what it did.
//
// Usage: replicorda_demo EXECUTABLE STATION_FOLDER QUEUE_SQL

#include "CofreTeste.h"
#include "ConexaoTeste.h"
#include "EstacaoTeste.h"
#include "Falsos.h"
#include "Processo.h"
#include "ServidorFirebird.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/TextoSql.h"
#include "db/Transacao.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "service/ModuloDados.h"
#include "service/NovoSQL.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace replicorda;

// Reads each file in the folder whole, decodes it and prints only its last `quantas` lines, so the
// limit applies per file. With 50 lines and a limit of 40, `inicio` is 10 and the first ten lines
// are left out.
void Cauda(const std::string& titulo, const fs::path& pasta, std::size_t quantas) {
    std::cout << "\n== " << titulo << " ==\n";
    if (!fs::exists(pasta)) {
        std::cout << "(empty)\n";
        return;
    }
    for (const auto& dia : fs::directory_iterator(pasta)) {
        std::string texto = platform::DeAnsi(test::LeBytes(dia.path()));
        std::vector<std::string> linhas;
        std::istringstream s(texto);
        // getline splits at LF only, so the CR of a CRLF ending is cut here. The empty test comes
        // first because back() on an empty string is undefined.
        for (std::string l; std::getline(s, l);)
            linhas.push_back(l.empty() || l.back() != '\r' ? l : l.substr(0, l.size() - 1));
        // The sizes are unsigned: subtracting without the comparison would wrap to a huge index
        // for a file shorter than the limit.
        std::size_t inicio = linhas.size() > quantas ? linhas.size() - quantas : 0;
        std::cout << "(" << dia.path().string() << ", last " << linhas.size() - inicio
                  << " lines)\n";
        for (std::size_t i = inicio; i < linhas.size(); ++i)
            std::cout << "  " << linhas[i] << "\n";
    }
}

// Setup failures leave as exceptions for main to report. The exit codes of the service runs are
// printed but not tested, so 0 means that the demo reached its end, not that the cycles succeeded.
int Demo(const fs::path& executavel, const fs::path& pasta, const fs::path& fila) {
    std::cout << "Starting a private Firebird server and creating the demo databases..."
              << std::endl;
    test::ServidorFirebird servidor;
    auto dados = servidor.PastaDados();
    auto base = servidor.CriaBanco(dados / "servidor.fdb", test::Fixture("servidor.sql"));
    auto pdv = servidor.CriaBanco(dados / "pdv.fdb", test::Fixture("pdv.sql"));
    test::GuardaSenhaNoCofre(servidor, servidor.Senha("ZAVRE"));
    const std::string estacao = test::NomeEstacaoDestaMaquina();
    test::RegistraEstaMaquina(servidor, pdv);
    servidor.ExecutaScript(base, test::LeBytes(fila));

    fs::create_directories(pasta);
    // Logs of an earlier run would mix with this one in the report below, which reads whatever the
    // log folder holds. Other files in the station folder stay.
    fs::remove_all(pasta / "log");
    // copy_file without options fails when its target exists, so the previous copy has to go
    // first.
    fs::remove(pasta / "replicorda");
    fs::copy_file(executavel, pasta / "replicorda");
    test::GravaSysemp(pasta, servidor.Porta(), pdv.string(), servidor.Porta(), base.string());
    // The settings file carries the station's own name, the same one the database registration
    // uses. The text holds an accented letter, hence the conversion to ANSI before the bytes are
    // written.
    platform::GravaArquivo(pasta / (estacao + ".ini"),
                           platform::ParaAnsi("[Replicorda]\r\nSegundos Atrazo=0\r\nSegundos "
                                              "Aguardar Após Leitura=1\r\nLog Atividades=1\r\n"));

    std::cout << "Station folder: " << pasta.string() << " (station " << estacao
              << ", register 3 of branch 1)\n"
              << "Queue: " << test::LinhasDe(servidor, base, "SELECT COUNT(*) FROM EXPORTAPAF")[0]
              << " entries from " << fila.string() << "\n";
    // Has to be taken before the first cycle, as these are the "before" figures of the table
    // printed later. COUNT(*) returns one row even for an empty table, so index 0 exists.
    std::map<std::string, std::string> antes;
    for (const auto& fonte : CatalogoReplicacao())
        antes[fonte.tabela] =
            test::LinhasDe(servidor, pdv, std::string("SELECT COUNT(*) FROM ") + fonte.tabela)[0];
    // Shared by both cycles and by the status check, so that all three runs see the same
    // passwords.
    std::vector<std::string> ambiente = {
        "NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
        "REPLICORDA_SENHA_COFRE=" + servidor.Senha("SYSDBA")};
    // The second cycle starts on the databases and the folder as the first one left them, and runs
    // even when the first returned a failure code.
    for (int ciclo = 1; ciclo <= 2; ++ciclo) {
        std::cout << "\nRunning the service, cycle " << ciclo << ": replicorda --once" << std::endl;
        auto r = test::ExecutaProcesso({(pasta / "replicorda").string(), "--once"}, ambiente, "",
                                       servidor.Pasta() / "tmp");
        std::cout << r.saida << "exit code " << r.codigoSaida << std::endl;
    }

    std::cout << "\n== Rows in the station's PDV database (before -> after the cycles) ==\n";
    for (const auto& fonte : CatalogoReplicacao()) {
        auto n =
            test::LinhasDe(servidor, pdv, std::string("SELECT COUNT(*) FROM ") + fonte.tabela)[0];
        // A table is left out only when it was empty both times: 0 -> 0 is skipped, while 5 -> 0
        // is still shown.
        if (n != "0" || antes[fonte.tabela] != "0")
            std::cout << "  " << fonte.tabela << ": " << antes[fonte.tabela] << " -> " << n << "\n";
    }
    std::cout << "  PARAMETROSECF.MD5_PRODUTOS (product hash): "
              << test::LinhasDe(
                     servidor, pdv,
                     "SELECT COALESCE(MD5_PRODUTOS, '-') FROM PARAMETROSECF WHERE ECF_ESTACAO = " +
                         db::LiteralSql(estacao))[0]
              << "\n  Products: ";
    for (const auto& l :
         test::LinhasDe(servidor, pdv, "SELECT PRD_CODIGO, PRD_DESCRICAO, PRD_PRECO FROM PRODUTOS"))
        std::cout << "[" << l << "] ";
    std::cout << "\n  Clients: ";
    for (const auto& l : test::LinhasDe(
             servidor, pdv, "SELECT CLI_CODIGO, CLI_RAZAO, CID_NOME, CLI_UF FROM CLI_FOR"))
        std::cout << "[" << l << "] ";

    std::cout << "\n\n== Entries left in the queue ==\n";
    // The log folder was deleted before the cycles, so if it exists now these runs created it. The
    // first entry found inside leads to both the error and the activity logs.
    fs::path mes;
    if (fs::exists(pasta / "log"))
        mes = fs::directory_iterator(pasta / "log")->path() / "Replicorda";
    // Joined into one decoded string so that the search below can match table names against text
    // from the database.
    std::string erros;
    if (fs::exists(mes / "Erros"))
        for (const auto& dia : fs::directory_iterator(mes / "Erros"))
            erros += platform::DeAnsi(test::LeBytes(dia.path()));
    for (const auto& entrada :
         test::LinhasDe(servidor, base,
                        "SELECT EXP_CODIGO, EXP_CAIXA, EXP_FILIAL, EXP_TABELA, "
                        "EXP_OPERACAO, EXP_CONTEUDO FROM EXPORTAPAF ORDER BY EXP_CODIGO")) {
        std::vector<std::string> c; // code, register, branch, table, operation, clause
        // Splits on the three-character separator. For "7 | 3 | 1 | ..." the first match is at 1,
        // giving "7", and the next field starts at 4. On the last field `p` is npos, and substr
        // then takes all that remains. A separator inside the clause would only add fields after
        // the ones read below.
        for (std::size_t i = 0;;) {
            auto p = entrada.find(" | ", i);
            c.push_back(entrada.substr(i, p == std::string::npos ? p : p - i));
            if (p == std::string::npos)
                break;
            i = p + 3;
        }
        std::string porque = "not applied yet";
        // Tested before the error log is searched: an entry for another station must not be given
        // an error that this station logged for the same table. The fields are compared as text,
        // with register 3 of branch 1 as the demo station.
        if (c[1] != "3" || c[2] != "1") {
            porque = "addressed to register " + c[1] + " of branch " + c[2] + ", not this station";
        } else if (auto p = erros.rfind("\t" + c[3] + "\r\n"); p != std::string::npos) {
            // The last error entry located at its table: the message follows.
            auto inicio = p + c[3].size() + 3;
            // The match spans a tab, the table name and CRLF, hence size + 3: for PRODUTOS, 8 + 3
            // = 11 characters after `p`. The message runs up to the next CRLF, or to the end of
            // the text when there is none, because substr clips an oversized count.
            porque = "failed: " + erros.substr(inicio, erros.find("\r\n", inicio) - inicio);
        }
        std::cout << "  " << entrada << "\n      -> " << porque << "\n";
    }

    Cauda("Activity log", mes / "Atividade", 40);
    Cauda("Error log", mes / "Erros", 30);

    // What the station's IT staff see first: the status check, as monitoring runs it.
    std::cout << "\n== replicorda --status ==\n" << std::flush;
    // Runs after both cycles, in the same station folder and while `servidor` still exists, so it
    // judges the state they left behind.
    auto status = test::ExecutaProcesso({(pasta / "replicorda").string(), "--status"}, ambiente, "",
                                        servidor.Pasta() / "tmp");
    std::cout << status.saida << "exit code " << status.codigoSaida
              << " (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN)\n";
    std::cout << "\nEdit " << fila.string() << " and run bash scripts/run.sh again to replay.\n";
    return 0;
}

} // namespace

// Returns 2 for a wrong argument count, 1 for an exception and otherwise what Demo returns. The
// paths are made absolute inside the try block, since that conversion can throw too, and the
// report then shows full paths.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "Usage: replicorda_demo EXECUTABLE STATION_FOLDER QUEUE_SQL\n";
        return 2;
    }
    try {
        return Demo(fs::absolute(argv[1]), fs::absolute(argv[2]), fs::absolute(argv[3]));
    } catch (const std::exception& e) {
        std::cerr << "replicorda_demo: " << e.what() << std::endl;
        return 1;
    }
}
