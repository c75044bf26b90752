/*
 * Checks that values survive the way out of a query, into bound parameters and back out of another
 * query. The fixture holds two databases, each with its own default transaction, and Copia moves
 * one row of TIPOS in the source to COPIA in the target. Two tests compare that copy with what was
 * stored; the other two use the source alone, for the text and integer forms of values and for
 * conversions between a bound value and its column.
 */
#include "BancoTeste.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/ErroBanco.h"
#include "db/Transacao.h"
#include "platform/Codificacao.h"

namespace replicorda::db {
namespace {

// Values copied from one database to another, as the upsert does: read untyped from a
// query on the source ("server"), bound by name into a statement on the target ("PDV").
class ValorTest : public test::BancoTeste {
protected:
    ValorTest() {
        // The target database is a second file in the source's folder, told apart by its
        // "destino_" prefix.
        auto alvo =
            servidor.CriaBanco(arquivo.parent_path() / ("destino_" + arquivo.filename().string()),
                               test::Fixture("camada.sql"));
        origem.DefineTexto(endereco);
        destino.DefineTexto(servidor.Endereco(alvo.string()));
        for (Conexao* c : {&origem, &destino}) {
            c->DefineOpcoes(Login());
        }
        origem.DefineTransacaoPadrao(trOrigem);
        destino.DefineTransacaoPadrao(trDestino);
    }

    // Copies the row of TIPOS with that ID into COPIA, column by column by name.
    void Copia(int id) {
        Consulta fonte(origem);
        fonte.Adiciona("SELECT * FROM TIPOS WHERE ID = :ID");
        fonte.DefineParametro("ID", Valor::DeInteiro(id));
        fonte.Abre();
        Comando upsert(destino);
        // Each parameter is named after its column, which is what lets the loop below find its
        // value in the source row. A new column has to go into both lists here and exist under the
        // same name in TIPOS.
        upsert.Adiciona(
            "UPDATE OR INSERT INTO COPIA(ID,C_SMALL,C_INT,C_BIG,C_N41,C_N92,C_D152,C_N184,"
            "C_FLOAT,C_DOUBLE,C_DATE,C_TIME,C_TS,C_CHAR,C_VARCHAR,C_UTF8,C_BOOL,C_TEXTO,"
            "C_BINARIO) VALUES (:ID,:C_SMALL,:C_INT,:C_BIG,:C_N41,:C_N92,:C_D152,:C_N184,"
            ":C_FLOAT,:C_DOUBLE,:C_DATE,:C_TIME,:C_TS,:C_CHAR,:C_VARCHAR,:C_UTF8,:C_BOOL,"
            ":C_TEXTO,:C_BINARIO)");
        // The command gets an open connection and a started transaction first, while the query
        // above is opened without either step here.
        destino.Abre();
        trDestino.Inicia();
        // No type is named on the way: parameter 0 is ID and takes the source's ID column, and a
        // null or a blob goes through the same call as an integer.
        for (int i = 0; i < upsert.QuantosParametros(); ++i)
            upsert.DefineParametro(i, fonte.ValorCampo(upsert.NomeParametro(i)));
        upsert.Executa();
        // The commit ends what Inicia began, so a test can call Copia again, as the one for rows 1
        // and 2 does.
        trDestino.Commit();
    }

    Conexao origem;
    Conexao destino;
    // Declared after the connections on purpose of lifetime: each transaction is built from its
    // connection, and members are destroyed in reverse order, so it goes before the connection
    // does.
    Transacao trOrigem{origem, {.isolamento = db::Isolamento::LeituraConfirmada}};
    Transacao trDestino{destino, {.isolamento = db::Isolamento::LeituraConfirmada}};
};

TEST_F(ValorTest, CopiaExataDeTodosOsTipos) {
    Copia(1);
    Copia(2);
    // Every column of the copy holds the source's value in the same type, to the byte.
    for (int id : {1, 2}) {
        Consulta fonte(origem);
        fonte.Adiciona("SELECT * FROM TIPOS WHERE ID = " + std::to_string(id));
        fonte.Abre();
        Consulta copia(destino);
        copia.Adiciona("SELECT * FROM COPIA WHERE ID = " + std::to_string(id));
        copia.Abre();
        // The loop below reads the current row, so a missing copy must stop the test here instead
        // of being reported field by field.
        ASSERT_FALSE(copia.Fim()) << id;
        for (int i = 0; i < copia.QuantosCampos(); ++i) {
            auto nome = copia.NomeCampo(i);
            // The copy is walked by position but the source is looked up by name, so the two
            // tables may order their columns differently.
            Valor a = fonte.ValorCampo(nome), b = copia.ValorCampo(i);
            EXPECT_EQ(a.Nulo(), b.Nulo()) << nome;
            EXPECT_EQ(a.Tipo(), b.Tipo()) << nome;
            // The scale is part of the value: the integer 12345 is 123.45 at scale -2 but 1234.5
            // at scale -1.
            EXPECT_EQ(a.Escala(), b.Escala()) << nome;
            EXPECT_EQ(a.Bytes(), b.Bytes())
                << nome << " " << a.ComoTexto() << " / " << b.ComoTexto();
            EXPECT_EQ(a.ComoTexto(), b.ComoTexto()) << nome;
        }
        // Row 2 has a null C_INT and row 1 a number, so the comparisons above cover both.
        EXPECT_EQ(id == 2, copia.ValorCampo("C_INT").Nulo());
    }
}

TEST_F(ValorTest, BlobsGrandesByteAByte) {
    std::string binario;
    // 7919 is odd, so each run of 256 bytes holds every byte value once, starting 0, 239, 222.
    // Zero bytes are among them, and a value cut at the first zero would fail the comparison.
    for (unsigned i = 0; i < 300000; ++i)
        binario += static_cast<char>((i * 7919u) % 256u);
    // The accents come last, after 100000 plain letters, so a text cut short or badly converted at
    // its end is noticed.
    std::string texto(100000, 'a');
    texto += "ção";
    origem.Abre();
    trOrigem.Inicia();
    Comando insere(origem);
    insere.Adiciona("INSERT INTO TIPOS (ID, C_BINARIO, C_TEXTO) VALUES (3, :B, :T)");
    insere.DefineParametro("B", Valor::DeBlob(binario));
    // The text blob is stored as Windows-1252 bytes, while Texto must give back the UTF-8 string
    // this started from.
    insere.DefineParametro("T", Valor::DeBlob(platform::ParaAnsi(texto), 1));
    insere.Executa();
    trOrigem.Commit();
    Copia(3);
    Consulta q(destino);
    q.Adiciona("SELECT C_BINARIO, C_TEXTO FROM COPIA WHERE ID = 3");
    q.Abre();
    EXPECT_EQ(q.ValorCampo(0).Bytes(), binario);
    EXPECT_EQ(q.Texto(1), texto);
}

TEST_F(ValorTest, TextosDosValores) {
    Consulta q(origem);
    q.Adiciona("SELECT * FROM TIPOS WHERE ID = 1");
    q.Abre();
    struct {
        const char* coluna;
        const char* texto;
    } casos[] = {{"C_SMALL", "-32768"},
                 {"C_INT", "2147483647"},
                 {"C_BIG", "-9223372036854775808"},
                 {"C_N41", "-999.9"},
                 {"C_N92", "1234567.89"},
                 {"C_D152", "9999999999999.99"},
                 {"C_N184", "12345678901234.5678"},
                 {"C_DATE", "2019-03-15"},
                 {"C_TIME", "23:59:59.9999"},
                 {"C_TS", "2019-03-15 10:20:30.1234"},
                 {"C_CHAR", "Ação      "},
                 {"C_VARCHAR", "Março çãé € 'aspas'"},
                 {"C_UTF8", "Coração ñ"},
                 {"C_BOOL", "True"}};
    for (const auto& c : casos)
        EXPECT_EQ(q.Texto(c.coluna), c.texto) << c.coluna;
    EXPECT_EQ(q.Inteiro("C_INT"), 2147483647);
    // Rounded, not cut: -999.9 becomes -1000, where truncation would give -999.
    EXPECT_EQ(q.Inteiro("C_N41"), -1000);
    // A number too large for the result, or text that is no number, raises an error instead of
    // yielding a wrong integer.
    EXPECT_THROW(q.Inteiro("C_BIG"), ErroBanco);
    EXPECT_THROW(q.Inteiro("C_VARCHAR"), ErroBanco);
}

TEST_F(ValorTest, ConversaoComoOFirebird) {
    origem.Abre();
    trOrigem.Inicia();
    Comando insere(origem);
    insere.Adiciona("INSERT INTO CONVERSAO (ID, N152, I, V, S) VALUES (:ID, :N152, :I, :V, :S)");
    insere.DefineParametro("ID", Valor::DeInteiro(1));
    insere.DefineParametro("N152", Valor::DeInteiro(42));     // INTEGER into NUMERIC(15,2)
    insere.DefineParametro("I", Valor::DeTexto(" 123 "));     // digits into INTEGER
    insere.DefineParametro("V", Valor::DeInteiro(12345, -2)); // NUMERIC into VARCHAR
    // A default-built Valor binds null, as the check on column 3 confirms.
    insere.DefineParametro("S", Valor());
    insere.Executa();
    // Nothing has been committed yet: the query sees the new row because it runs in the same
    // default transaction as the insert.
    Consulta q(origem);
    q.Adiciona("SELECT N152, I, V, S FROM CONVERSAO WHERE ID = 1");
    q.Abre();
    // The column sets the number of decimals, so the integer 42 reads back as 42.00.
    EXPECT_EQ(q.Texto(0), "42.00");
    EXPECT_EQ(q.Inteiro(1), 123);
    EXPECT_EQ(q.Texto(2), "123.45");
    EXPECT_TRUE(q.ValorCampo(3).Nulo());

    // Letters are no integer, 70000 is too large for S, and a comma is not accepted as the decimal
    // separator.
    struct {
        const char* coluna;
        Valor valor;
    } falhas[] = {{"I", Valor::DeTexto("abc")},
                  {"S", Valor::DeInteiro(70000)},
                  {"N152", Valor::DeTexto("1,5")}};
    for (const auto& f : falhas) {
        Comando errado(origem);
        errado.Adiciona(std::string("UPDATE CONVERSAO SET ") + f.coluna + " = :V WHERE ID = 1");
        errado.DefineParametro("V", f.valor);
        try {
            // No rollback follows an error, so the three updates run one after another in the
            // transaction that is still open.
            errado.Executa();
            ADD_FAILURE() << f.coluna << " accepted";
        } catch (const ErroBanco& e) {
            EXPECT_NE(e.Codigo(), 0) << e.what();
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

} // namespace
} // namespace replicorda::db
