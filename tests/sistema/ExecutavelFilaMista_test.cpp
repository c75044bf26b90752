// The built executable itself, run once over a mixed queue: every kind of entry, accents,
// a blob, a deletion, an unknown table and an entry of another register. The same source
// runs in the Linux and the Windows test builds with the same expected lines and rows, so
// both builds' logs agree line for line (time stamps aside) and leave the same PDV rows.

#include "ConexaoTeste.h"
#include "EstacaoTeste.h"
#include "Processo.h"
#include "ServicoTeste.h"
#include "platform/Codificacao.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder laid out like a station, with a copy of the program, its client library
// where there is one, and an INI file. The program then runs as a process of its own, so the tests
// judge it only by its exit code, its log files and the rows left in the databases.
class ExecutavelFilaMistaTest : public test::ServicoTeste {
protected:
    ExecutavelFilaMistaTest() {
        const fs::path executavel = REPLICORDA_EXECUTAVEL;
        // The build's own file name is kept, so an extension that the platform needs to run it is
        // kept too.
        programa = pasta / executavel.filename();
        fs::copy_file(executavel, programa);
        // The Windows build's client beside it, as on a station (the test program's own).
        const auto cliente =
            platform::CriaMaquinaSistema()->CaminhoExecutavel().parent_path() / "fbclient.dll";
        // Where the test program has no such file beside it, the copy is skipped and the set-up
        // goes on.
        if (fs::exists(cliente))
            fs::copy_file(cliente, pasta / "fbclient.dll");
        // The INI file is named after the station name of the machine running the test, so the
        // name cannot be a fixed one.
        const auto estacao = test::NomeEstacaoDestaMaquina();
        test::RegistraEstaMaquina(servidor, bancoPdv);
        // The text is written as raw ANSI bytes: \xF3 is the single byte for the accented o in the
        // key. The activity log is switched on because the test compares its lines.
        test::GravaBytes(pasta / (estacao + ".ini"),
                         "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=0\r\n"
                         "Log Atividades=1\r\n");
    }

    // The lines of the only log file under log/.../<tipo>, without their time stamps.
    std::vector<std::string> Log(const std::string& tipo) const {
        // Lines of several matching files would be joined in directory order, which is
        // unspecified, so the result is only meaningful with one file per type.
        std::vector<std::string> linhas;
        // Iterating a folder that does not exist would throw; an empty list lets the caller's
        // comparison fail with a readable difference instead.
        if (!fs::exists(pasta / "log"))
            return linhas;
        for (const auto& item : fs::recursive_directory_iterator(pasta / "log")) {
            if (!item.is_regular_file() || item.path().parent_path().filename() != tipo)
                continue;
            // Converted from ANSI so that accented lines compare equal to the literals in this
            // source.
            const std::string texto = platform::DeAnsi(test::LeBytes(item.path()));
            for (std::size_t inicio = 0; inicio < texto.size();) {
                auto fim = texto.find("\r\n", inicio);
                // Without a final line break, fim is npos and the count is still larger than what
                // remains, so substr takes the rest of the text.
                std::string linha = texto.substr(inicio, fim - inicio);
                // A stamp is eight characters and a tab: "09:05:07\tBARRAS" gives "BARRAS". Lines
                // without a tab at index 8, such as an error's detail, stay whole.
                linhas.push_back(linha.size() > 9 && linha[8] == '\t' ? linha.substr(9) : linha);
                inicio = fim == std::string::npos ? texto.size() : fim + 2;
            }
        }
        return linhas;
    }

    fs::path programa;
};

TEST_F(ExecutavelFilaMistaTest, MesmasLinhasEMesmasLinhasDoPdv) {
    // This bar code exists only in the PDV, which gives the "D" entry below a row to remove.
    ExecutaNoPdv("INSERT INTO BARRAS VALUES ('7890000000781', 78)");
    ExecutaNoServidor("UPDATE PRODUTOS SET PRD_OBS = 'Observação: cabedal em couro legítimo' "
                      "WHERE PRD_CODIGO = 512");
    // The entries take codes 1 to 6 in this order, and the expected log lines rely on that.
    Enfileira(
        {{"PRODUTOS", "I", "WHERE PRD_CODIGO = 512"},
         {"CLI_FOR", "I", "WHERE CLI_CODIGO = 1"},
         {"BARRAS", "I", "WHERE BRR_BARRA = '7891234567895'"},
         {"NAO_CATALOGADA", "I", "WHERE 1 = 1"},
         {"BARRAS", "D", "WHERE BRR_BARRA = '7890000000781'"},
         {.tabela = "BARRAS", .operacao = "I", .clausula = "WHERE BRR_BARRA = '789'", .caixa = 4}});

    auto r = test::ExecutaProcesso(
        {programa.string(), "--once"},
        {"NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
         "REPLICORDA_SENHA_COFRE=" + servidor.Senha("SYSDBA")},
        "", pasta.Caminho());
    // The entry that fails is reported in the error log and does not change the exit code.
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;

    const auto apagada = [](int codigo) {
        return "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE EXP_CODIGO = " +
               std::to_string(codigo) + " AND EXP_FILIAL = 1 AND EXP_CAIXA = 3";
    };
    // The order is checked too: each applied entry is followed by its queue deletion. Codes 4
    // (unknown table) and 6 (register 4) have no deletion line. Code 7 is the PARAMETROS entry,
    // which the test does not queue itself; with the five entries of register 3 it makes the 6
    // pending.
    EXPECT_EQ(Log("Atividade"),
              (std::vector<std::string>{
                  "Conectou-se Ao Servidor",
                  "Capturando Nro do Caixa",
                  "Registrando Aplicação Vendaro",
                  "Capturando Usuário",
                  "Iniciando Variável Usuário",
                  "Iniciando Variável Estação",
                  "Registrando Aplicação Gestaro",
                  "Gerando Parâmetros",
                  "Existem 6 registros pendentes",
                  "Capturando Dados a Serem Importados",
                  "Atualizado Registro PRODUTOS\t\t\tCláusula: WHERE PRD_CODIGO = 512",
                  apagada(1),
                  "Atualizado Registro CLI_FOR\t\t\tCláusula: WHERE CLI_CODIGO = 1",
                  apagada(2),
                  "Atualizado Registro BARRAS\t\t\tCláusula: WHERE BRR_BARRA = '7891234567895'",
                  apagada(3),
                  "Apagado Registro BARRAS\t\t\tCláusula: WHERE BRR_BARRA = '7890000000781'",
                  apagada(5),
                  "Atualizado Registro PARAMETROS\t\t\tCláusula: WHERE 1 = 1",
                  apagada(7),
                  "Desconectando-se do Servidor",
                  "",
                  "",
              }));
    EXPECT_EQ(Log("Erros"),
              (std::vector<std::string>{"NAO_CATALOGADA",
                                        "NAO_CATALOGADA is not a table that replication knows",
                                        "Incluindo WHERE 1 = 1", ""}));
    // The unknown table's entry and the other register's stay queued.
    EXPECT_EQ(Fila("EXP_TABELA || EXP_CAIXA", ","), "NAO_CATALOGADA3,BARRAS4");
    // The row shows that accents, the blob's text, decimal places (299.90 and 150.1234) and
    // fractions of a second arrive unchanged.
    EXPECT_EQ(test::LinhasDe(servidor, bancoPdv,
                             "SELECT PRD_CODIGO, PRD_DESCRICAO, PRD_UNIDADE, PRD_PRECO, PRD_CUSTO, "
                             "PRD_ESTOQUE, PRD_ATIVO, PRD_CADASTRO, PRD_ALTERACAO, PRD_OBS, "
                             "TAB_CODIGO FROM PRODUTOS ORDER BY 1"),
              std::vector<std::string>{
                  "512 | Tênis Corrida Açaí | PAR | 299.90 | 150.1234 | 12.000 | S | 2025-02-28 | "
                  "2026-12-10 14:30:00.1234 | Observação: cabedal em couro legítimo | T18"});
    // One row is left: 7890000000781 was deleted by its entry, and 789 belongs to the other
    // register.
    EXPECT_EQ(test::LinhasDe(servidor, bancoPdv, "SELECT * FROM BARRAS ORDER BY 1"),
              std::vector<std::string>{"7891234567895 | 512"});
    // Every column but the time the row was written.
    EXPECT_EQ(test::LinhasDe(
                  servidor, bancoPdv,
                  "SELECT CLI_CODIGO, CLI_RAZAO, CLI_ID, CLI_DATA_NASCI, CLI_CATEGORIA, "
                  "CLI_ENDERECO, CLI_BAIRRO, CLI_CIDADE, CID_NOME, CLI_TELEFONE, CLI_UF, CLI_CEP, "
                  "CLI_LIMITEATUAL, CLI_DESC_ESP, CAP_DTADM, CLI_AUTORIZA_PESSOA, "
                  "CLI_VENCIMENTOPROGRAMADO, CLI_DATACORTE, CLI_DIABASE FROM CLI_FOR ORDER BY 1"),
              std::vector<std::string>{
                  "1 | João da Conceição | 12345678901 | 1980-05-17 | 1 | Rua das Acácias, 100 | "
                  "Centro | 4205407 | Florianópolis | (48) 3222-1111 | SC | 88010-000 | 1500.00 | "
                  "5.00 | 2020-03-01 | Maria D'Ávila | N | 10 | 5"});
}

} // namespace
} // namespace replicorda
