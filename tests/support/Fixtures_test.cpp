// The server and PDV fixtures agree with what replication expects of them: every source
// SELECT of the table catalogue runs on the server and supplies, by name, every column of
// its PDV table that replication writes, and every PDV table has a usable primary key.

#include "AmbienteFirebird.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Transacao.h"
#include "service/NovoSQL.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace replicorda::db {
namespace {

// The catalogue's server SELECT of a table, without the entry's clause.
std::vector<std::string> SelectDe(const FonteReplicacao& fonte) {
    // The products come from a selectable procedure whose argument list has to be closed by hand:
    // without a clause the two lines make PDV_PRODUTOS(1).
    if (std::string(fonte.tabela) == "PRODUTOS")
        return {"SELECT * FROM PDV_PRODUTOS(1", ")"};
    return {fonte.linhas.begin(), fonte.linhas.end()};
}

// Columns the catalogue test does not require from the source. Each must turn up in some PDV
// table, or that test's last check fails.
const std::set<std::string> NuncaEscritas = {"PAR_VERSAOIBPT", "MD5", "DATAHORA_ATUALIZACAO"};

// Creates both databases from their fixture scripts and prepares a connection to each, without
// opening it in the constructor. The tests reach the server through `srv` and the station's
// database through `pdv`, each with its own default transaction.
class FixturesTest : public ::testing::Test {
protected:
    FixturesTest() : servidor(test::Servidor()) {
        auto base = servidor.CriaBanco(servidor.PastaDados() / "fixture_servidor.fdb",
                                       test::Fixture("servidor.sql"));
        auto local =
            servidor.CriaBanco(servidor.PastaDados() / "fixture_pdv.fdb", test::Fixture("pdv.sql"));
        // The pairs hold pointers, so the loop sets up the members themselves and not copies.
        for (auto [conexao, arquivo] : {std::pair{&srv, base}, std::pair{&pdv, local}}) {
            conexao->DefineTexto(servidor.Endereco(arquivo.string()));
            conexao->DefineOpcoes({.usuario = "ZAVRE",
                                   .senha = servidor.Senha("ZAVRE"),
                                   .conjuntoCaracteres = "WIN1252"});
        }
        srv.DefineTransacaoPadrao(trSrv);
        pdv.DefineTransacaoPadrao(trPdv);
    }

    // Reads the key's columns from Firebird's system tables; an empty set means the table has no
    // primary key. Names are stored there padded with blanks, so TRIM is needed for them to equal
    // the plain column names.
    std::set<std::string> ChavePrimaria(const std::string& tabela) {
        Consulta q(pdv);
        q.Adiciona("SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS C");
        q.Adiciona("JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME");
        q.Adiciona("WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND C.RDB$RELATION_NAME = :T");
        q.DefineParametro("T", Valor::DeTexto(tabela));
        std::set<std::string> chave;
        for (q.Abre(); !q.Fim(); q.Proximo())
            chave.insert(q.Texto(0));
        return chave;
    }

    test::ServidorFirebird& servidor;
    Conexao srv;
    Conexao pdv;
    // Declared after the connections they refer to, so they are built later and destroyed first.
    Transacao trSrv{srv, {.isolamento = db::Isolamento::LeituraConfirmada}};
    Transacao trPdv{pdv, {.isolamento = db::Isolamento::LeituraConfirmada}};
};

TEST_F(FixturesTest, CadaFonteSupreSuaTabela) {
    std::set<std::string> excluidasVistas;
    bool computadaVista = false;
    // A table added to or dropped from the catalogue stops the test here, before the loop.
    ASSERT_EQ(CatalogoReplicacao().size(), 21u);
    for (const auto& fonte : CatalogoReplicacao()) {
        SCOPED_TRACE(fonte.tabela);
        Consulta select(srv);
        for (const auto& linha : SelectDe(fonte))
            select.Adiciona(linha);
        select.Abre();
        EXPECT_GT(select.ContaLinhas(), 0) << "the source has no row to replicate";
        std::set<std::string> oferecidas;
        for (int i = 0; i < select.QuantosCampos(); ++i)
            oferecidas.insert(select.NomeCampo(i));

        Consulta destino(pdv);
        destino.Adiciona(std::string("SELECT * FROM ") + fonte.tabela);
        // No row is wanted: a condition that is always false still gives the description of the
        // columns.
        destino.Adiciona("WHERE 1 = 2");
        destino.Abre();
        std::set<std::string> escritas;
        for (const auto& coluna : destino.Colunas()) {
            // A computed column takes no value from outside, so it is neither asked of the source
            // nor counted as written.
            if (coluna.computada) {
                computadaVista = true;
                continue;
            }
            if (NuncaEscritas.count(coluna.nome)) {
                excluidasVistas.insert(coluna.nome);
                continue;
            }
            escritas.insert(coluna.nome);
            EXPECT_TRUE(oferecidas.count(coluna.nome)) << coluna.nome << " is not supplied";
        }
        auto chave = ChavePrimaria(fonte.tabela);
        EXPECT_FALSE(chave.empty()) << "no primary key";
        // `escritas` holds neither computed nor excluded columns, so a key that contains one of
        // them fails here.
        for (const auto& coluna : chave)
            EXPECT_TRUE(escritas.count(coluna)) << "key column " << coluna << " is not written";
    }
    // These two checks keep the skips above exercised: they fail once the fixture has no computed
    // column or lacks one of the excluded names.
    EXPECT_TRUE(computadaVista);
    EXPECT_EQ(excluidasVistas, NuncaEscritas);
}

TEST_F(FixturesTest, ProdutosComESemCodigo) {
    Consulta todos(srv);
    todos.Adiciona("SELECT COUNT(*) FROM PDV_PRODUTOS(1)");
    todos.Abre();
    EXPECT_EQ(todos.Inteiro(0), 3);
    Consulta um(srv);
    // The second argument comes as a separate line, completing the open list to
    // PDV_PRODUTOS(1,512).
    um.Adiciona("SELECT * FROM PDV_PRODUTOS(1");
    um.Adiciona(",512)");
    um.Abre();
    EXPECT_EQ(um.Texto("PRD_DESCRICAO"), "Tênis Corrida Açaí");
    EXPECT_EQ(um.Texto("PRD_ESTOQUE"), "12.000");
    // Stepping past the first row must reach the end, which proves that the code selects exactly
    // one product.
    um.Proximo();
    EXPECT_TRUE(um.Fim());
}

TEST_F(FixturesTest, HashDosProdutosMudaComOsProdutos) {
    // Each call runs a new query on `pdv`, the connection the changes below are made on, so no
    // commit is needed for it to see them.
    auto hash = [&] {
        Consulta q(pdv);
        q.Adiciona("SELECT RESULTADO FROM CHECAHASHPRODUTOS");
        q.Abre();
        return q.Texto(0);
    };
    auto vazio = hash();
    pdv.Abre();
    // The query in hash() may have left the transaction running, so it is started only when
    // inactive.
    if (!trPdv.Ativa())
        trPdv.Inicia();
    Comando insere(pdv);
    insere.Adiciona("INSERT INTO PRODUTOS (PRD_CODIGO, PRD_DESCRICAO, PRD_PRECO) "
                    "VALUES (1, 'Item', 1.00)");
    insere.Executa();
    auto um = hash();
    EXPECT_NE(um, vazio);
    Comando muda(pdv);
    muda.Adiciona("UPDATE PRODUTOS SET PRD_PRECO = 1.01");
    muda.Executa();
    // Compared with the hash taken after the INSERT: a price going from 1.00 to 1.01 is enough to
    // change it.
    EXPECT_NE(hash(), um);
}

} // namespace
} // namespace replicorda::db
