// The dry run: a batch run in a transaction that only rolls back, changing nothing.

#include "ConexaoTeste.h"
#include "OperadorTeste.h"
#include "Processo.h"
#include "ServicoTeste.h"
#include "db/Comando.h"
#include "db/ErroBanco.h"
#include "service/operador/Simulacao.h"

#include <gtest/gtest.h>
#include <sstream>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using platform::DataHora;

// Shows first that a transaction barred from committing stays so, then that SimulaLote leaves both
// databases and the folder as they were. The second part takes the contents of the databases
// before and after a batch that mixes entries that would apply with one that would fail. The
// returned code follows the outcome: 1 when an entry would fail, 0 when none would.
class SimulacaoTest : public test::OperadorTeste {};

TEST_F(SimulacaoTest, CommitImpossivelNaTransacaoQueSoDesfaz) {
    test::ConexaoTeste c(servidor, bancoServidor);
    c.conexao.DefineTransacaoPadrao(c.transacao);
    // Set before the transaction starts, and still in force after the connection has been closed
    // and opened again.
    c.transacao.ProibeCommit();
    c.transacao.Inicia();
    db::Comando insere(c.conexao);
    insere.Adiciona("INSERT INTO BARRAS VALUES ('X1', 1)");
    insere.Executa();
    EXPECT_THROW(c.transacao.CommitRetaining(), db::ErroBanco);
    EXPECT_THROW(c.transacao.Commit(), db::ErroBanco);
    // A refused commit leaves the transaction open, with its insert still to be rolled back.
    EXPECT_TRUE(c.transacao.Ativa());
    c.conexao.Fecha(db::AoFechar::Confirma); // told to commit, this one rolls back
    EXPECT_EQ(ConsultaServidor("SELECT COUNT(*) FROM BARRAS WHERE BRR_BARRA = 'X1'"), "0");
    // No way back: started again, it still cannot commit.
    c.conexao.Abre();
    c.transacao.Inicia();
    EXPECT_THROW(c.transacao.Commit(), db::ErroBanco);
    c.transacao.Rollback();
}

TEST_F(SimulacaoTest, SimulacaoNaoMudaNada) {
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7891', 77)");
    ExecutaNoPdv("INSERT INTO BARRAS VALUES ('555', 1)");
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891'"}});
    // The row 555 was put only in the register's database, so this entry has one row to delete.
    Enfileira({{"BARRAS", "D", "WHERE BRR_BARRA = '555'"}});
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891'"}}); // after the failing one
    // Taken after the setup, so that a difference later can come only from the dry run.
    const auto servidorAntes = Conteudo(bancoServidor);
    const auto pdvAntes = Conteudo(bancoPdv);

    std::ostringstream saida;
    // The failing entry doesn't end the run: the one queued after it is still counted among the 3
    // that would apply.
    EXPECT_EQ(SimulaLote(*servico, saida), 1);
    const std::string texto = saida.str();
    EXPECT_NE(
        texto.find("BARRAS I WHERE BRR_BARRA = '7891'\n    would update/insert BRR_BARRA=7891"),
        std::string::npos)
        << texto;
    EXPECT_NE(texto.find("BARRAS D WHERE BRR_BARRA = '555'\n    would delete 1 rows"),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find("NAO_CATALOGADA I WHERE 1 = 1\n    would fail: "), std::string::npos)
        << texto;
    EXPECT_NE(texto.find("4 entries: 3 would apply, 1 would fail."), std::string::npos) << texto;

    // A transaction of the service left out of the ban could still commit, so each of these four
    // is asked.
    for (const db::Transacao* t :
         {&servico->Dados().TRServidor, &servico->Dados().TRPDV, &servico->Dados().TRIniciavel,
          &servico->Dados().TRServidorLeitura})
        EXPECT_TRUE(t->CommitProibido());
    EXPECT_FALSE(servico->Dados().DadosServidor.Aberta());
    EXPECT_FALSE(servico->Dados().DadosPDV.Aberta());
    EXPECT_EQ(Conteudo(bancoServidor), servidorAntes);
    EXPECT_EQ(Conteudo(bancoPdv), pdvAntes);
    EXPECT_FALSE(fs::exists(pasta / "log")) << "no log written";
    EXPECT_FALSE(fs::exists(Arquivo())) << "no status record written";
    // Compared as bytes, with the accented letter in its single-byte form, so that a rewrite in
    // another encoding would show.
    EXPECT_EQ(test::LeBytes(pasta / "CAIXA01.ini"),
              "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=7\r\nLog Atividades=1\r\n");
}

TEST_F(SimulacaoTest, SimulacaoSemFalhasSaiComZero) {
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7891', 77)");
    // The second entry asks for an insert, but the server has no row 000. That is treated as a
    // delete, here of 0 rows, and not as a failure, so the code stays 0.
    Enfileira(
        {{"BARRAS", "I", "WHERE BRR_BARRA = '7891'"}, {"BARRAS", "I", "WHERE BRR_BARRA = '000'"}});
    const auto pdvAntes = Conteudo(bancoPdv);
    std::ostringstream saida;
    EXPECT_EQ(SimulaLote(*servico, saida), 0);
    EXPECT_NE(saida.str().find("no such row on the server: would delete 0 rows"), std::string::npos)
        << saida.str();
    EXPECT_EQ(Conteudo(bancoPdv), pdvAntes);
}

} // namespace
} // namespace replicorda
