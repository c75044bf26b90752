// The service's database objects as the cycle uses them, on a server and a PDV database.

#include "AmbienteFirebird.h"
#include "Falsos.h"
#include "FilaTeste.h"
#include "db/ErroBanco.h"
#include "db/detail/Parametros.h"
#include "service/Principal.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

using db::ErroBanco;
using db::Valor;

// Each test runs against two databases of its own, created from the server and PDV fixtures under
// file names taken from the test's name, so rows written by one test do not show up in another.
// The constructor only gives the two connections their addresses; a test opens them itself or lets
// a query do it.
class ModuloDadosTest : public ::testing::Test {
protected:
    ModuloDadosTest()
        : servidor(test::Servidor()),
          servico(TTavReplicorda::Plataforma{std::make_unique<test::MaquinaFalsa>(),
                                             std::make_unique<test::RelogioFalso>()},
                  Configuracao{servidor.Senha("ZAVRE")}) {
        // GoogleTest builds the fixture while its test is the current one, so the test's name is
        // already available in the constructor. A file name needs it: two tests of the same name
        // would ask for the same database files.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string nome = info->name();
        auto base = servidor.CriaBanco(servidor.PastaDados() / ("srv_" + nome + ".fdb"),
                                       test::Fixture("servidor.sql"));
        auto pdv = servidor.CriaBanco(servidor.PastaDados() / ("pdv_" + nome + ".fdb"),
                                      test::Fixture("pdv.sql"));
        // The addresses are set while both connections are still closed, because an open
        // connection can refuse a change of its text, as LimparOTextoDeUmaConexaoAberta shows.
        servico.Dados().DadosServidor.DefineTexto(servidor.Endereco(base.string()));
        servico.Dados().DadosPDV.DefineTexto(servidor.Endereco(pdv.string()));
    }

    // Puts one insert entry in the export queue through SQLServidor and commits it. The commit
    // matters: AbreFila reads through TRServidorLeitura, a separate read-committed transaction,
    // which would not see the row before that. It also closes queries open in TRServidor, so call
    // this before opening them.
    void Enfileira(int codigo, const char* tabela) {
        auto& s = servico.Dados();
        s.DadosServidor.Abre();
        if (!s.TRServidor.Ativa())
            s.TRServidor.Inicia();
        // Adiciona appends to the text, so without this a second call would execute both inserts
        // joined into one statement.
        s.SQLServidor.Limpa();
        s.SQLServidor.Adiciona(test::InsercaoNaFila(
            {.tabela = tabela, .operacao = "I", .clausula = "WHERE 1 = 1", .codigo = codigo}));
        s.SQLServidor.Executa();
        s.TRServidor.Commit();
    }

    // Reopens the queue query from its first row with the current parameters. Enfileira leaves the
    // till and the branch to the defaults of InsercaoNaFila, so 3 and 1 here have to agree with
    // those or the queue comes out empty.
    void AbreFila() {
        servico.Dados().QDadosExportacao.Fecha();
        servico.Dados().QDadosExportacao.DefineParametro("CAIXA", Valor::DeInteiro(3));
        servico.Dados().QDadosExportacao.DefineParametro("FILIAL", Valor::DeInteiro(1));
        servico.Dados().QDadosExportacao.Abre();
    }

    // Declared before servico because members are initialised in this order and the service's
    // configuration asks servidor for the password.
    test::ServidorFirebird& servidor;
    TTavReplicorda servico;
};

TEST_F(ModuloDadosTest, ConfiguracaoDosObjetos) {
    EXPECT_EQ(servico.Dados().DadosServidor.Opcoes(),
              (db::OpcoesConexao{.usuario = "ZAVRE",
                                 .senha = servidor.Senha("ZAVRE"),
                                 .conjuntoCaracteres = "WIN1252"}));
    // One set of credentials and one character set serve both databases; only the addresses
    // differ.
    EXPECT_EQ(servico.Dados().DadosPDV.Opcoes(), servico.Dados().DadosServidor.Opcoes());
    // Each transaction's parameter buffer, byte for byte as its option words gave it:
    // version 3, read_committed (15), rec_version (17), wait (6) or nowait (7),
    // lock_timeout (21) with 4 bytes of seconds, read (8). Read-write transactions that
    // wait on a locked row give up after the default minute.
    using Bytes = std::vector<char>;
    // The timeout is little-endian, so 60 seconds is 60, 0, 0, 0 after its length byte 4.
    const Bytes espera{3, 15, 17, 6, 21, 4, 60, 0, 0, 0};
    for (auto* tr : {&servico.Dados().TRServidor, &servico.Dados().TRPDV})
        EXPECT_EQ(db::detail::ParametrosTransacao(tr->Opcoes()), espera);
    EXPECT_EQ(db::detail::ParametrosTransacao(servico.Dados().TRIniciavel.Opcoes()),
              (Bytes{3, 15, 17, 7}));
    // Same as TRIniciavel with the read flag appended at the end.
    EXPECT_EQ(db::detail::ParametrosTransacao(servico.Dados().TRServidorLeitura.Opcoes()),
              (Bytes{3, 15, 17, 7, 8}));
    // The run of TRPDV that never waits, after a lock conflict in the batch.
    auto semEspera = servico.Dados().TRPDV.Opcoes();
    // Both fields change together: a transaction that does not wait has no use for a timeout, and
    // the expected buffer has no lock_timeout entry.
    semEspera.bloqueio = db::Bloqueio::SemEspera;
    semEspera.esperaMaxima = 0;
    EXPECT_EQ(db::detail::ParametrosTransacao(semEspera), (Bytes{3, 15, 17, 7}));
    // A configured timeout of 300 seconds, and none.
    Configuracao longa{servidor.Senha("ZAVRE")};
    // 300 is 1 * 256 + 44, hence the bytes 44, 1, 0, 0. A value above 255 is needed to show that
    // the byte order is right.
    longa.esperaBloqueio = 300;
    EXPECT_EQ(db::detail::ParametrosTransacao(ModuloDados(longa).TRServidor.Opcoes()),
              (Bytes{3, 15, 17, 6, 21, 4, 44, 1, 0, 0}));
    // Zero drops the lock_timeout entry altogether instead of writing a timeout of 0, so the
    // transaction waits for as long as the lock is held.
    longa.esperaBloqueio = 0;
    EXPECT_EQ(db::detail::ParametrosTransacao(ModuloDados(longa).TRPDV.Opcoes()),
              (Bytes{3, 15, 17, 6}));
    // The vault's transaction: the server's defaults.
    EXPECT_EQ(db::detail::ParametrosTransacao({}), (Bytes{3}));
    // The order decides how entries are replayed: by date and time, with the code settling entries
    // written at the same moment. Every line of the text, the last included, ends in CRLF.
    EXPECT_EQ(servico.Dados().QDadosExportacao.Texto(),
              "SELECT EXP_CODIGO,EXP_FILIAL, EXP_CAIXA, EXP_TABELA, EXP_OPERACAO, EXP_CONTEUDO "
              "FROM EXPORTAPAF\r\nWHERE EXP_CAIXA = :CAIXA\r\nAND EXP_FILIAL = :FILIAL\r\n"
              "ORDER BY EXP_DATA, EXP_HORA, EXP_CODIGO\r\n");
    // Addresses are compared, not options: TRServidor and TRPDV have equal parameter buffers, so
    // equal options would not show which of them is the default.
    EXPECT_EQ(&servico.Dados().DadosPDV.TransacaoPadrao(), &servico.Dados().TRPDV);
    EXPECT_EQ(&servico.Dados().DadosServidor.TransacaoPadrao(), &servico.Dados().TRServidor);
    EXPECT_EQ(Configuracao().senhaPadrao, "##47396051");
}

TEST_F(ModuloDadosTest, FilaAbreAConexaoEIniciaALeitura) {
    Enfileira(7, "BARRAS");
    // Enfileira left the connection open; closing it makes the checks below prove that opening the
    // queue query is enough to connect and to start its transaction.
    servico.Dados().DadosServidor.Fecha();
    AbreFila();
    EXPECT_TRUE(servico.Dados().DadosServidor.Aberta());
    EXPECT_TRUE(servico.Dados().TRServidorLeitura.Ativa());
    EXPECT_EQ(servico.Dados().QDadosExportacaoEXP_CODIGO.ComoInteiro(), 7);
    EXPECT_EQ(servico.Dados().QDadosExportacaoEXP_TABELA.ComoTexto(), "BARRAS");
    EXPECT_EQ(servico.Dados().QDadosExportacaoEXP_CONTEUDO.ComoTexto(), "WHERE 1 = 1");
}

TEST_F(ModuloDadosTest, Sql1ExigeTRPDVAtiva) {
    servico.Dados().DadosPDV.Abre();
    servico.Dados().SQL1.Adiciona("DELETE FROM BARRAS");
    // The connection is open, but a statement does not start its transaction as a query does.
    // Callers must start TRPDV before they run SQL1.
    EXPECT_THROW(servico.Dados().SQL1.Executa(), ErroBanco);
    servico.Dados().TRPDV.Inicia();
    EXPECT_NO_THROW(servico.Dados().SQL1.Executa());
    servico.Dados().TRPDV.Commit();
    // The commit ends the transaction but not the preparation, so SQL1 can run again without being
    // prepared anew.
    EXPECT_TRUE(servico.Dados().SQL1.Preparado());
}

TEST_F(ModuloDadosTest, CommitsDoServidorEAFila) {
    Enfileira(1, "BARRAS");
    Enfileira(2, "BARRAS");
    AbreFila();
    servico.Dados().QueryDados.Adiciona("SELECT * FROM PARAMETROS");
    servico.Dados().QueryDados.Abre();
    // A retaining commit keeps the cursors of TRServidor open, while the plain commit below closes
    // QueryDados. The queue reads in TRServidorLeitura and survives both, which lets a cycle
    // commit between entries while it walks the queue.
    servico.Dados().TRServidor.CommitRetaining();
    EXPECT_TRUE(servico.Dados().QueryDados.Aberta());
    EXPECT_TRUE(servico.Dados().QDadosExportacao.Aberta());
    servico.Dados().TRServidor.Commit();
    EXPECT_FALSE(servico.Dados().QueryDados.Aberta());
    EXPECT_TRUE(servico.Dados().QDadosExportacao.Aberta());
    // Two entries were queued so that the cursor can be moved after the commits, not merely
    // reported as open.
    servico.Dados().QDadosExportacao.Proximo();
    EXPECT_EQ(servico.Dados().QDadosExportacaoEXP_CODIGO.ComoInteiro(), 2);
}

TEST_F(ModuloDadosTest, QGenServidorEATransacaoDeLeitura) {
    servico.Dados().QGenServidor.Adiciona("SELECT COUNT(*) FROM PARAMETROS");
    servico.Dados().QGenServidor.Abre();
    EXPECT_EQ(servico.Dados().QGenServidor.Inteiro("COUNT"), 1);
    servico.Dados().QGenServidor.Fecha();
    // QGenServidor was the only query in the read transaction, so closing it ended the
    // transaction.
    EXPECT_FALSE(servico.Dados().TRServidorLeitura.Ativa());

    AbreFila();
    // With the queue open in the same transaction, closing QGenServidor must leave it running; it
    // ends when the queue, the last query in it, closes.
    servico.Dados().QGenServidor.Abre();
    servico.Dados().QGenServidor.Fecha();
    EXPECT_TRUE(servico.Dados().TRServidorLeitura.Ativa());
    servico.Dados().QDadosExportacao.Fecha();
    EXPECT_FALSE(servico.Dados().TRServidorLeitura.Ativa());
}

TEST_F(ModuloDadosTest, FecharOServidorConfirmaTRServidor) {
    servico.Dados().DadosServidor.Abre();
    servico.Dados().TRServidor.Inicia();
    servico.Dados().SqlParametros.Adiciona(
        "INSERT INTO PARAMETROS (PAR_FILIAL, PAR_RAZAO) VALUES (2, 'novo')");
    servico.Dados().SqlParametros.Executa();
    // TRServidor is still active with an uncommitted insert, and Confirma makes the close commit
    // it.
    servico.Dados().DadosServidor.Fecha(db::AoFechar::Confirma);
    servico.Dados().QGenServidor.Adiciona("SELECT COUNT(*) FROM PARAMETROS");
    servico.Dados().QGenServidor.Abre();
    // The query reconnects and reads in another transaction, so it counts committed rows: the
    // fixture's one plus the new one.
    EXPECT_EQ(servico.Dados().QGenServidor.Inteiro(0), 2);
}

TEST_F(ModuloDadosTest, LimparOTextoDeUmaConexaoAberta) {
    servico.Dados().DadosPDV.Abre();
    // The refusal must leave the connection usable, not half closed. Once closed, it accepts the
    // empty text.
    EXPECT_THROW(servico.Dados().DadosPDV.DefineTexto(""), ErroBanco);
    EXPECT_TRUE(servico.Dados().DadosPDV.Aberta());
    servico.Dados().DadosPDV.Fecha();
    EXPECT_NO_THROW(servico.Dados().DadosPDV.DefineTexto(""));
}

TEST_F(ModuloDadosTest, ConsultaTemporariaNoPdvVeTRPDV) {
    servico.Dados().DadosPDV.Abre();
    servico.Dados().TRPDV.Inicia();
    servico.Dados().SQL1.Adiciona("INSERT INTO BARRAS VALUES ('789', 10)");
    servico.Dados().SQL1.Executa();
    // Given only a connection, a query runs in that connection's default transaction, here TRPDV.
    // That is why it sees the uncommitted row and reads 10; in a transaction of its own it would
    // find nothing.
    db::Consulta temporaria(servico.Dados().DadosPDV);
    temporaria.Adiciona("SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '789'");
    temporaria.Abre();
    EXPECT_EQ(temporaria.Inteiro(0), 10);
    db::Consulta hash(servico.Dados().DadosPDV);
    hash.Adiciona("SELECT RESULTADO FROM CHECAHASHPRODUTOS");
    hash.Abre();
    EXPECT_FALSE(hash.Texto("RESULTADO").empty());
}

TEST_F(ModuloDadosTest, ResultadoVazio) {
    servico.Dados().QGenServidor.Adiciona(
        "SELECT VERSAO FROM ARQUIVOS_SECUNDARIOS WHERE NOME = 'Replicorda'");
    servico.Dados().QGenServidor.Abre();
    EXPECT_EQ(servico.Dados().QGenServidor.ContaLinhas(), 0);
    // Reading a column of an empty result gives an empty text instead of throwing, so a caller
    // that must tell a missing row from an empty value has to look at ContaLinhas.
    EXPECT_EQ(servico.Dados().QGenServidor.Texto(0), "");
}

} // namespace
} // namespace replicorda
