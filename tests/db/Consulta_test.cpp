/*
 * Checks how queries open, read and close against a live server, and how their life is tied to
 * that of their transaction. Opening a query connects and starts its transaction if needed. Two
 * transactions share one connection: the default one stays active until it is ended explicitly,
 * while the read-only one ends when its last open query closes. Many tests therefore check the
 * transaction's state right after a query opens, closes or fails.
 */
#include "BancoTeste.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/ErroBanco.h"
#include "db/Transacao.h"

namespace replicorda::db {
namespace {

// One connection with a read-write default transaction and a read-only transaction
// that ends by itself, as the server side of the service is set up.
class ConsultaTest : public test::BancoTeste {
protected:
    // Only the read-write transaction becomes the default; a query meant for the read-only one
    // must name it in its constructor.
    ConsultaTest() {
        conexao.DefineTexto(endereco);
        conexao.DefineOpcoes(Login());
        conexao.DefineTransacaoPadrao(escrita);
    }

    Conexao conexao;
    Transacao escrita{conexao, {.isolamento = db::Isolamento::LeituraConfirmada}};
    // The final true makes this transaction end by itself once no query is open in it.
    Transacao leitura{conexao,
                      {.isolamento = db::Isolamento::LeituraConfirmada,
                       .bloqueio = db::Bloqueio::SemEspera,
                       .acesso = db::Acesso::SomenteLeitura},
                      true};
};

TEST_F(ConsultaTest, AbrirConectaEIniciaATransacao) {
    Consulta q(conexao, &leitura);
    q.Adiciona("SELECT ID, NOME FROM LINHAS");
    q.Adiciona("ORDER BY ID");
    // Each added piece becomes a line of its own with a CR LF after it, the last one included.
    EXPECT_EQ(q.Texto(), "SELECT ID, NOME FROM LINHAS\r\nORDER BY ID\r\n");
    q.Abre();
    EXPECT_TRUE(conexao.Aberta());
    EXPECT_TRUE(leitura.Ativa());
    EXPECT_FALSE(escrita.Ativa());
    std::vector<std::string> nomes;
    // Field names are matched without regard to case: the column is NOME.
    for (q.Primeiro(); !q.Fim(); q.Proximo())
        nomes.push_back(q.Texto("nome") + "/" + std::to_string(q.Inteiro("ID")));
    EXPECT_EQ(nomes, (std::vector<std::string>{"um/1", "dois/2", "três/3"}));
    EXPECT_EQ(q.ContaLinhas(), 3);
    q.Fecha();
    EXPECT_FALSE(leitura.Ativa()); // rolled back with its last query
}

// With no row to read, the fields still answer: text as empty, integer as 0, and the raw value as
// null.
TEST_F(ConsultaTest, ResultadoVazio) {
    Consulta q(conexao);
    q.Adiciona("SELECT NOME, ID FROM LINHAS WHERE 1 = 2");
    q.Abre();
    EXPECT_TRUE(q.Fim());
    EXPECT_EQ(q.ContaLinhas(), 0);
    EXPECT_EQ(q.Texto(0), "");
    EXPECT_EQ(q.Inteiro(1), 0);
    EXPECT_TRUE(q.ValorCampo(0).Nulo());
}

TEST_F(ConsultaTest, ParametrosPorNomeEPosicao) {
    Consulta q(conexao);
    q.Adiciona("SELECT NOME FROM LINHAS WHERE ID = :ID OR ID = :outro OR ID = :id");
    // Each marker counts, even when a name repeats: positions 0, 1 and 2 are ID, outro and id.
    ASSERT_EQ(q.QuantosParametros(), 3);
    EXPECT_EQ(q.NomeParametro(1), "outro");
    // Setting by name fills positions 0 and 2 with 1, and the next line fills position 1 with 3,
    // so rows 1 and 3 match.
    q.DefineParametro("Id", Valor::DeInteiro(1)); // both :ID and :id
    q.DefineParametro(1, Valor::DeInteiro(3));
    q.Abre();
    // The count covers the rows fetched so far, not the whole result: 1 after opening, then 2 once
    // the second step has run into the end.
    EXPECT_EQ(q.ContaLinhas(), 1);
    q.Proximo();
    q.Proximo();
    EXPECT_EQ(q.ContaLinhas(), 2);
    EXPECT_THROW(q.DefineParametro("FALTA", Valor()), ErroBanco);
    EXPECT_THROW(q.IndiceCampo("FALTA"), ErroBanco);
}

TEST_F(ConsultaTest, NomesDosCamposSeguemOTextoPreparado) {
    Consulta q(conexao);
    EXPECT_EQ(q.QuantosCampos(), 0);
    EXPECT_THROW(q.NomeCampo(0), ErroBanco); // nothing described yet
    struct Caso {
        std::string texto;
        std::vector<std::string> nomes;
    };
    const Caso casos[] = {
        {"SELECT ID, NOME AS \"Descrição\" FROM LINHAS", {"ID", "Descrição"}},
        {"SELECT NOME, ID, ID AS OUTRO FROM LINHAS", {"NOME", "ID", "OUTRO"}},
    };
    // The same query object takes each text in turn, so names left over from the previous text
    // would show up here.
    for (const auto& c : casos) {
        q.DefineTexto(c.texto);
        q.Prepara();
        ASSERT_EQ(q.QuantosCampos(), static_cast<int>(c.nomes.size())) << c.texto;
        for (std::size_t i = 0; i < c.nomes.size(); ++i) {
            EXPECT_EQ(q.NomeCampo(static_cast<int>(i)), c.nomes[i]) << c.texto;
            EXPECT_EQ(q.IndiceCampo(c.nomes[i]), static_cast<int>(i)) << c.texto;
        }
        // Just below the first index and just past the last one.
        for (int fora : {-1, static_cast<int>(c.nomes.size())})
            EXPECT_THROW(q.NomeCampo(fora), ErroBanco) << c.texto << " " << fora;
    }
}

// A retaining commit keeps the cursor and its position: the next step reaches the second row
// instead of starting over.
TEST_F(ConsultaTest, CommitRetainingMantemTudoAberto) {
    Consulta fila(conexao, &leitura);
    fila.Adiciona("SELECT ID FROM LINHAS ORDER BY ID");
    fila.Abre();
    Consulta dados(conexao);
    dados.Adiciona("SELECT NOME FROM LINHAS ORDER BY ID");
    dados.Abre();
    escrita.CommitRetaining();
    EXPECT_TRUE(dados.Aberta());
    EXPECT_TRUE(fila.Aberta());
    dados.Proximo();
    EXPECT_EQ(dados.Texto(0), "dois");
}

// A full commit closes the queries of its own transaction and drops their preparation, while a
// command stays prepared. The query in the other transaction is untouched and moves on to its
// second row.
TEST_F(ConsultaTest, CommitFechaAsConsultasDaTransacaoSo) {
    Consulta fila(conexao, &leitura);
    fila.Adiciona("SELECT ID FROM LINHAS ORDER BY ID");
    fila.Abre();
    Consulta dados(conexao);
    dados.Adiciona("SELECT NOME FROM LINHAS ORDER BY ID");
    dados.Abre();
    Comando comando(conexao);
    comando.Adiciona("UPDATE LINHAS SET NOME = NOME WHERE ID = :ID");
    comando.DefineParametro("ID", Valor::DeInteiro(1));
    comando.Executa();
    escrita.Commit();
    EXPECT_FALSE(dados.Aberta());
    EXPECT_FALSE(dados.Preparado());
    EXPECT_TRUE(comando.Preparado());
    EXPECT_TRUE(fila.Aberta());
    EXPECT_TRUE(leitura.Ativa());
    fila.Proximo();
    EXPECT_EQ(fila.Inteiro(0), 2);
    // The closed query opens again by itself.
    dados.Abre();
    EXPECT_EQ(dados.Texto(0), "um");
}

TEST_F(ConsultaTest, TransacaoDeLeituraTerminaComAUltimaConsulta) {
    Consulta fila(conexao, &leitura);
    fila.Adiciona("SELECT ID FROM LINHAS");
    Consulta contagem(conexao, &leitura);
    contagem.Adiciona("SELECT COUNT(*) FROM LINHAS");

    // Closing one while the other is open keeps the transaction.
    fila.Abre();
    // Joins the transaction the first query started, which now has two open queries and ends only
    // when both are closed.
    contagem.Abre();
    EXPECT_EQ(contagem.Inteiro("COUNT"), 3);
    contagem.Fecha();
    EXPECT_TRUE(leitura.Ativa());
    fila.Fecha();
    EXPECT_FALSE(leitura.Ativa());

    // Preparing alone starts it and ends it at once.
    contagem.Limpa();
    contagem.Adiciona("SELECT COUNT(*) FROM LINHAS WHERE ID > :ID");
    contagem.Prepara();
    EXPECT_FALSE(leitura.Ativa());
    EXPECT_TRUE(contagem.Preparado()); // the statement outlives the transaction

    // A later opening sees what was committed meanwhile.
    escrita.Inicia();
    Comando insere(conexao);
    insere.Adiciona("INSERT INTO LINHAS VALUES (4, 'quatro')");
    insere.Executa();
    escrita.Commit();
    contagem.DefineParametro("ID", Valor::DeInteiro(0));
    // The earlier read-only transaction has ended, so this opening starts a new one and counts the
    // fourth row.
    contagem.Abre();
    EXPECT_EQ(contagem.Inteiro(0), 4);
}

// Query and insert share the default transaction, so the row is visible before any commit.
TEST_F(ConsultaTest, ConsultaTemporariaVeOQueATransacaoMudou) {
    conexao.Abre();
    escrita.Inicia();
    Comando insere(conexao);
    insere.Adiciona("INSERT INTO LINHAS VALUES (5, 'cinco')");
    insere.Executa();
    Consulta temporaria(conexao);
    temporaria.Adiciona("SELECT NOME FROM LINHAS WHERE ID = 5");
    temporaria.Abre();
    EXPECT_EQ(temporaria.Texto(0), "cinco");
}

TEST_F(ConsultaTest, ColunasComputadas) {
    Consulta q(conexao);
    q.Adiciona("SELECT * FROM TIPOS");
    // No row is wanted: the column descriptions are available from an empty result too.
    q.Adiciona("WHERE 1 = 2");
    q.Abre();
    auto colunas = q.Colunas();
    ASSERT_EQ(colunas.size(), 20u);
    EXPECT_EQ(colunas.front().nome, "ID");
    EXPECT_FALSE(colunas.front().computada);
    EXPECT_EQ(colunas.back().nome, "C_DOBRO");
    EXPECT_TRUE(colunas.back().computada);
    for (std::size_t i = 0; i + 1 < colunas.size(); ++i)
        EXPECT_FALSE(colunas[i].computada) << colunas[i].nome;
}

// Opening has to start the transaction in order to prepare, so a failure there must also end it;
// otherwise the read-only transaction would stay active with no query to close it.
TEST_F(ConsultaTest, TextosQueNaoSePreparamFalham) {
    for (const char* texto :
         {"", "SELECT ? FROM LINHAS", "SELECT * FROM NAO_EXISTE", "SELECT 'aberto FROM LINHAS"}) {
        Consulta q(conexao, &leitura);
        if (*texto)
            q.Adiciona(texto);
        EXPECT_THROW(q.Abre(), ErroBanco) << texto;
        EXPECT_FALSE(q.Aberta());
        EXPECT_FALSE(leitura.Ativa()) << texto;
    }
}

// Here :A names the procedure's own input, yet a colon name is also how a command marks its
// parameters, and none is given a value. The execution must end in ErroBanco. A command does not
// connect or start a transaction, hence the two calls first.
TEST_F(ConsultaTest, MarcadorQueOServidorNaoVeFalhaSemEstragos) {
    conexao.Abre();
    escrita.Inicia();
    Comando ddl(conexao);
    ddl.Adiciona("CREATE PROCEDURE P (A INTEGER) AS DECLARE B INTEGER; BEGIN B = :A; END");
    EXPECT_THROW(ddl.Executa(), ErroBanco);
}

TEST_F(ConsultaTest, CamposTipados) {
    Consulta q(conexao, &leitura);
    q.Adiciona("SELECT CODIGO, TEXTO FROM FILA");
    // Requirements are stated before the opening, which checks them by name and type.
    q.ExigeCampo("CODIGO", TipoCampo::Inteiro);
    q.ExigeCampo("TEXTO", TipoCampo::Texto);
    q.Abre();
    EXPECT_EQ(q.Inteiro("CODIGO"), 1);
    q.Fecha();

    Consulta errada(conexao, &leitura);
    // The alias gives the column the required name, so only its type can be at fault.
    errada.Adiciona("SELECT GRANDE AS CODIGO FROM FILA");
    errada.ExigeCampo("CODIGO", TipoCampo::Inteiro);
    try {
        errada.Abre();
        FAIL() << "opened";
    } catch (const ErroBanco& e) {
        EXPECT_NE(std::string(e.what()).find("Type mismatch for field 'CODIGO'"),
                  std::string::npos);
    }
    EXPECT_FALSE(leitura.Ativa());
}

TEST_F(ConsultaTest, BlobNumArquivo) {
    test::PastaTemporaria pasta;
    Consulta q(conexao);
    q.Adiciona("SELECT C_BINARIO, C_TEXTO FROM TIPOS WHERE ID = 1");
    q.Abre();
    q.GravaBlob(0, pasta / "binario");
    // The expected value holds a zero byte, so its length of 3 is given explicitly.
    EXPECT_EQ(test::LeBytes(pasta / "binario"), std::string("\x00\xFF\x10", 3));
    EXPECT_EQ(q.Texto(1), "Texto longo com acentos: ação");
}

} // namespace
} // namespace replicorda::db
