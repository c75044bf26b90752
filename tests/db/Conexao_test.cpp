/*
 * Runs connections, transactions and commands against a live server supplied by the base fixture,
 * and checks which changes stay and which are undone. Several tests write through one connection
 * and then count the rows of LINHAS through a second one, so that only committed work is seen; the
 * expected counts build on the three rows the table starts with. A command needs an open
 * connection and an active transaction beforehand, while opening a query supplies both by itself.
 * The login parameter block is compared byte by byte, without a connection.
 */
#include "BancoTeste.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/ErroBanco.h"
#include "db/Transacao.h"
#include "db/detail/Parametros.h"

#include <fstream>

namespace replicorda::db {
namespace {

// The fixture's connection starts closed, so each test decides when to open it. Its default
// transaction serves every query or command built from the connection alone.
class ConexaoTest : public test::BancoTeste {
protected:
    ConexaoTest() {
        conexao.DefineTexto(endereco);
        conexao.DefineOpcoes(Login());
        conexao.DefineTransacaoPadrao(transacao);
    }

    // Counts the rows of a table from an attachment of its own. Reading committed data through a
    // second connection keeps the test's pending changes out of the count, and it works even when
    // the fixture's connection is closed. The table name goes straight into the SQL text, so pass
    // only literal names.
    int Conta(const char* tabela) {
        Conexao outra;
        outra.DefineTexto(endereco);
        outra.DefineOpcoes(Login());
        Transacao tr(outra, {.isolamento = db::Isolamento::LeituraConfirmada,
                             .acesso = db::Acesso::SomenteLeitura});
        // Must come before the opening below: the query is given no transaction of its own and
        // uses the connection's default.
        outra.DefineTransacaoPadrao(tr);
        Consulta q(outra);
        q.Adiciona(std::string("SELECT COUNT(*) FROM ") + tabela);
        q.Abre();
        return q.Inteiro("COUNT");
    }

    // Declared before the transaction, which is built from it; members are destroyed in reverse,
    // so the transaction goes first.
    Conexao conexao;
    Transacao transacao{conexao, {.isolamento = db::Isolamento::LeituraConfirmada}};
};

TEST_F(ConexaoTest, AbreEFecha) {
    EXPECT_FALSE(conexao.Aberta());
    conexao.Abre();
    EXPECT_TRUE(conexao.Aberta());
    conexao.Abre(); // already open: nothing happens
    conexao.Fecha();
    EXPECT_FALSE(conexao.Aberta());
    conexao.Fecha(); // already closed: nothing happens
}

TEST_F(ConexaoTest, FalhasDeAberturaTrazemOTextoDoClienteEFicamFechadas) {
    // Each row pairs a connection text and login with a piece of the message expected back: a
    // wrong password, a missing database file, a port where no server is expected, and two texts
    // that name no usable database.
    struct {
        std::string texto;
        OpcoesConexao login;
        const char* trecho;
    } casos[] = {
        {endereco,
         {.usuario = "ZAVRE", .senha = "errada", .conjuntoCaracteres = "WIN1252"},
         "user name and password are not defined"},
        {servidor.Endereco((servidor.PastaDados() / "falta.fdb").string()), Login(), "I/O error"},
        {"127.0.0.1/1:" + arquivo.string(), Login(), "Unable to complete network request"},
        {"", Login(), ""},
        {"/3050:", Login(), ""},
    };
    for (const auto& c : casos) {
        // A new connection per case, so that one failure cannot colour the next.
        Conexao outra;
        outra.DefineTexto(c.texto);
        outra.DefineOpcoes(c.login);
        try {
            outra.Abre();
            ADD_FAILURE() << "opened " << c.texto;
        } catch (const ErroBanco& e) {
            EXPECT_NE(std::string(e.what()).find(c.trecho), std::string::npos) << e.what();
            EXPECT_NE(e.Codigo(), 0) << c.texto;
        }
        EXPECT_FALSE(outra.Aberta());
    }
}

// While open, setting the text it already has is accepted, but any different text is refused and
// the old one stays. Once closed, the text may change freely.
TEST_F(ConexaoTest, TextoDeConexaoAberta) {
    conexao.Abre();
    EXPECT_NO_THROW(conexao.DefineTexto(endereco));
    EXPECT_THROW(conexao.DefineTexto(""), ErroBanco);
    EXPECT_THROW(conexao.DefineTexto(endereco + "x"), ErroBanco);
    EXPECT_TRUE(conexao.Aberta());
    EXPECT_EQ(conexao.Texto(), endereco);
    conexao.Fecha();
    conexao.DefineTexto("");
    EXPECT_EQ(conexao.Texto(), "");
}

TEST_F(ConexaoTest, LoginTipado) {
    Conexao outra;
    outra.DefineTexto(endereco);
    outra.DefineOpcoes(
        {.usuario = "ZAVRE", .senha = servidor.Senha("ZAVRE"), .conjuntoCaracteres = "WIN1252"});
    outra.Abre();
    EXPECT_TRUE(outra.Aberta());
}

// The bytes the client is handed, as the "name=value" login lines used to give them:
// version 1, user_name (28), password (29), lc_ctype (48), sql_role_name (60), the UTF-8
// declaration (77) when asked, SQL dialect (63) 3, and the client configuration (87).
TEST(ParametrosConexaoTest, MesmosBytesDasLinhasDeLogin) {
    // Joins the expected pieces into one block. A piece that holds a zero byte needs a string_view
    // with an explicit length, since a plain literal would be cut at the first zero.
    auto bytes = [](std::initializer_list<std::string_view> partes) {
        std::vector<char> v;
        for (auto parte : partes)
            v.insert(v.end(), parte.begin(), parte.end());
        return v;
    };
    // These lengths appear in the last entry of the block: the first text has 16 characters
    // (0x10), the second 20 + 1 + 16 = 37 (0x25), the line break included.
    const std::string remoto = "Providers=Remote";
    const std::string configurado = "WireCrypt = Required\nProviders=Remote";
    using std::string_view;
    // After the version byte, each entry is a tag, a one-byte length and the value: 0x1c 0x05
    // ZAVRE is tag 28, five bytes, the user name. The dialect's value is a single byte, 3.
    EXPECT_EQ(
        detail::ParametrosConexao(
            {.usuario = "ZAVRE", .senha = "##47396051", .conjuntoCaracteres = "WIN1252"}, false),
        bytes({"\x01", "\x1c\x05ZAVRE", "\x1d\x0a##47396051", "\x30\x07WIN1252",
               string_view("\x3f\x01\x03", 3), "\x57\x10", remoto}));
    // The order of entries is part of the check. The second argument, true, adds tag 77 with
    // length zero, and the client's own configuration line goes before the provider line. COFRE is
    // a separate literal because C is a hex digit and would otherwise be read as part of the \x05
    // escape.
    EXPECT_EQ(detail::ParametrosConexao({.usuario = "COFRE",
                                         .senha = "s",
                                         .conjuntoCaracteres = "WIN1252",
                                         .papel = "LEITOR",
                                         .configuracaoCliente = "WireCrypt = Required"},
                                        true),
              bytes({"\x01",
                     "\x1c\x05"
                     "COFRE",
                     "\x1d\x01s", "\x30\x07WIN1252", "\x3c\x06LEITOR", string_view("\x4d\x00", 2),
                     string_view("\x3f\x01\x03", 3), "\x57\x25", configurado}));
    // An empty password is sent (empty); an absent one is not.
    EXPECT_EQ(detail::ParametrosConexao({.usuario = "SYSDBA", .senha = ""}, false),
              bytes({"\x01", "\x1c\x06SYSDBA", string_view("\x1d\x00", 2),
                     string_view("\x3f\x01\x03", 3), "\x57\x10", remoto}));
    EXPECT_EQ(
        detail::ParametrosConexao({.usuario = "SYSDBA"}, false),
        bytes({"\x01", "\x1c\x06SYSDBA", string_view("\x3f\x01\x03", 3), "\x57\x10", remoto}));
}

// The pointers let the test destroy transaction and connection in a chosen order while the query
// still refers to them. Use after that must end in ErroBanco, and the later destruction of the
// query and of the second transaction must cope with a connection that is gone.
TEST_F(ConexaoTest, ObjetosQueSobrevivemASuaTransacaoOuConexao) {
    auto conexaoTemporaria = std::make_unique<Conexao>();
    conexaoTemporaria->DefineTexto(endereco);
    conexaoTemporaria->DefineOpcoes(Login());
    auto tr = std::make_unique<Transacao>(*conexaoTemporaria, db::OpcoesTransacao{});
    conexaoTemporaria->DefineTransacaoPadrao(*tr);
    Consulta q(*conexaoTemporaria);
    q.Adiciona("SELECT NOME FROM LINHAS");
    q.Abre();
    tr.reset(); // rolls back, and the query no longer runs
    EXPECT_FALSE(q.Aberta());
    // The text is still there, but the default transaction it relied on no longer exists.
    EXPECT_THROW(q.Abre(), ErroBanco);
    auto tr2 = std::make_unique<Transacao>(*conexaoTemporaria, db::OpcoesTransacao{});
    conexaoTemporaria.reset();
    EXPECT_THROW(tr2->Inicia(), ErroBanco);
    EXPECT_THROW(q.Abre(), ErroBanco);
}

TEST_F(ConexaoTest, ValorDeLoginLongoDemais) {
    auto login = Login();
    // An entry's length is one byte, so 255 is the longest value that fits and 256 is one too
    // many. The options themselves are accepted; the opening is what fails.
    login.papel = std::string(256, 'R');
    conexao.DefineOpcoes(login);
    EXPECT_THROW(conexao.Abre(), ErroBanco);
    EXPECT_FALSE(conexao.Aberta());
}

// A transaction neither opens its connection nor starts twice, and cannot be ended unless active.
// Bad timeouts are refused at construction: -1 and 32768 lie outside the range, and 5 seconds
// contradicts a transaction that does not wait.
TEST_F(ConexaoTest, RegrasDaTransacao) {
    EXPECT_THROW(transacao.Inicia(), ErroBanco); // connection closed
    EXPECT_FALSE(conexao.Aberta());              // and it was not opened
    conexao.Abre();
    transacao.Inicia();
    EXPECT_TRUE(transacao.Ativa());
    // The refused second start leaves the first one active, as the commit that follows shows.
    EXPECT_THROW(transacao.Inicia(), ErroBanco);
    transacao.Commit();
    EXPECT_FALSE(transacao.Ativa());
    EXPECT_THROW(transacao.Commit(), ErroBanco);
    EXPECT_THROW(transacao.CommitRetaining(), ErroBanco);
    EXPECT_THROW(transacao.Rollback(), ErroBanco);
    // The one option a type cannot bound: the lock timeout's seconds.
    for (const OpcoesTransacao& opcoes :
         {OpcoesTransacao{.bloqueio = Bloqueio::Espera, .esperaMaxima = -1},
          OpcoesTransacao{.bloqueio = Bloqueio::Espera, .esperaMaxima = 32768},
          OpcoesTransacao{.bloqueio = Bloqueio::SemEspera, .esperaMaxima = 5}})
        EXPECT_THROW(Transacao(conexao, opcoes), ErroBanco);
}

// An active transaction commits with its connection's closing only when the closing says
// so; otherwise, and when it is destroyed, it rolls back.
TEST_F(ConexaoTest, FecharAConexaoSoConfirmaQuandoDito) {
    enum class Fim { Fecha, ForcaFecha, DestroiTransacao };
    const struct {
        Fim fim;
        AoFechar ativas;
        bool confirmada;
    } casos[] = {{Fim::Fecha, AoFechar::Confirma, true},
                 {Fim::Fecha, AoFechar::Desfaz, false},
                 {Fim::ForcaFecha, AoFechar::Confirma, true},
                 {Fim::ForcaFecha, AoFechar::Desfaz, false},
                 {Fim::DestroiTransacao, AoFechar::Confirma, false}};
    // The key of each inserted row, raised every round because a committed row keeps its key and a
    // repeat would break the primary key.
    int valor = 10;
    // Rows expected to be committed so far. Over the five cases it goes 4, 4, 5, 5, 5.
    int linhas = 3;
    for (const auto& caso : casos) {
        SCOPED_TRACE(valor);
        auto tr = std::make_unique<Transacao>(
            conexao, OpcoesTransacao{.isolamento = Isolamento::LeituraConfirmada});
        conexao.Abre();
        tr->Inicia();
        // Given its transaction explicitly, since the connection's default is the fixture's, which
        // stays inactive here.
        Comando insere(conexao, tr.get());
        insere.Adiciona("INSERT INTO LINHAS VALUES (" + std::to_string(valor) + ", 'novo')");
        insere.Executa();
        switch (caso.fim) {
        case Fim::Fecha:
            conexao.Fecha(caso.ativas);
            EXPECT_FALSE(tr->Ativa());
            break;
        case Fim::ForcaFecha:
            conexao.ForcaFecha(caso.ativas);
            EXPECT_FALSE(tr->Ativa());
            break;
        case Fim::DestroiTransacao:
            // Destroyed before the closing, so the row is already rolled back and the Confirma
            // that follows finds nothing of it to commit.
            tr.reset();
            conexao.Fecha(caso.ativas);
            break;
        }
        EXPECT_FALSE(conexao.Aberta());
        if (caso.confirmada)
            ++linhas;
        EXPECT_EQ(Conta("LINHAS"), linhas);
        ++valor;
    }
}

// Here the transaction outlives its connection: destroying the connection rolls it back and leaves
// it inactive, so the inserted row never shows up.
TEST_F(ConexaoTest, DestruirAConexaoDesfazATransacao) {
    auto outra = std::make_unique<Conexao>();
    outra->DefineTexto(endereco);
    outra->DefineOpcoes(Login());
    Transacao tr(*outra, {.isolamento = db::Isolamento::LeituraConfirmada});
    outra->Abre();
    tr.Inicia();
    Comando insere(*outra, &tr);
    insere.Adiciona("INSERT INTO LINHAS VALUES (10, 'dez')");
    insere.Executa();
    outra.reset();
    EXPECT_FALSE(tr.Ativa());
    EXPECT_EQ(Conta("LINHAS"), 3);
}

TEST_F(ConexaoTest, RollbackDesfaz) {
    conexao.Abre();
    transacao.Inicia();
    Comando insere(conexao);
    insere.Adiciona("INSERT INTO LINHAS VALUES (10, 'dez')");
    insere.Executa();
    transacao.Rollback();
    EXPECT_EQ(Conta("LINHAS"), 3);
}

// Closing by force with a query open and a transaction active ends all of them, and the query
// loses its preparation too. A second forced closing is harmless. The query keeps its text, so
// opening it again reconnects, starts the transaction and prepares anew.
TEST_F(ConexaoTest, FechamentoForcadoNuncaFalha) {
    conexao.Abre();
    transacao.Inicia();
    Consulta q(conexao);
    q.Adiciona("SELECT * FROM LINHAS");
    q.Abre();
    conexao.ForcaFecha();
    EXPECT_FALSE(conexao.Aberta());
    EXPECT_FALSE(transacao.Ativa());
    EXPECT_FALSE(q.Aberta());
    EXPECT_FALSE(q.Preparado());
    conexao.ForcaFecha();
    // Everything works again after a new opening.
    q.Abre();
    EXPECT_EQ(q.Texto(1), "um");
}

// Unlike a query, a command does not connect or start a transaction on demand: each missing piece
// is an error and leaves the state as it was. A command without text fails even when both are
// ready.
TEST_F(ConexaoTest, ComandoExigeConexaoETransacao) {
    Comando insere(conexao);
    insere.Adiciona("INSERT INTO LINHAS VALUES (10, 'dez')");
    EXPECT_THROW(insere.Executa(), ErroBanco); // connection closed
    EXPECT_FALSE(conexao.Aberta());
    conexao.Abre();
    EXPECT_THROW(insere.Executa(), ErroBanco); // transaction inactive
    EXPECT_FALSE(transacao.Ativa());
    transacao.Inicia();
    insere.Executa();
    EXPECT_EQ(insere.LinhasAfetadas(), 1);
    Comando vazio(conexao);
    EXPECT_THROW(vazio.Executa(), ErroBanco);
}

// Key 1 is already taken, so the server refuses the row, and its message, SQLSTATE and codes must
// all reach the caller unchanged.
TEST_F(ConexaoTest, FalhaDoServidorChegaIntacta) {
    conexao.Abre();
    transacao.Inicia();
    Comando insere(conexao);
    insere.Adiciona("INSERT INTO LINHAS VALUES (1, 'repetida')");
    try {
        insere.Executa();
        FAIL() << "no failure";
    } catch (const ErroBanco& e) {
        std::string texto = e.what();
        EXPECT_NE(texto.find("violation of PRIMARY or UNIQUE KEY constraint"), std::string::npos)
            << texto;
        EXPECT_EQ(e.SqlState(), "23000");
        EXPECT_EQ(e.SqlCode(), -803);
        EXPECT_EQ(e.Codigo(), 335544665); // isc_unique_key_violation
    }
}

// With the server killed between the insert and the commit, the client cannot tell whether the
// commit arrived, which has an error type of its own. Both kinds of commit are tried. Key 20 can
// serve both rounds because neither row is ever committed.
TEST_F(ConexaoTest, CommitQueNaoSabeSeChegouEhDitoAssim) {
    for (bool retendo : {false, true}) {
        conexao.Abre();
        transacao.Inicia();
        Comando insere(conexao);
        insere.Adiciona("INSERT INTO LINHAS VALUES (20, 'vinte')");
        insere.Executa();
        servidor.Mata();
        try {
            retendo ? transacao.CommitRetaining() : transacao.Commit();
            ADD_FAILURE() << "commit without a server";
        } catch (const ErroCommitIncerto& e) {
            EXPECT_TRUE(e.ConexaoPerdida());
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        conexao.ForcaFecha();
        EXPECT_FALSE(transacao.Ativa());
        // Needed before the count, which connects anew, and before the next round.
        servidor.Inicia();
        EXPECT_EQ(Conta("LINHAS"), 3) << "retaining " << retendo;
    }
}

TEST_F(ConexaoTest, AbrirEFecharMuitasVezesNaoVaza) {
    // /proc/self under Wine is the Wine process's, whose own descriptors and pages come and
    // go with the Wine server's work: a count there says nothing about the client's.
    if (test::SobWine())
        GTEST_SKIP() << "descriptor and page counts of /proc are Linux-only";
    // The directory iterator's own descriptor is counted as well, but equally before and after, so
    // the comparison holds.
    auto descritores = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    auto residente = [] { // pages of the process in memory
        std::ifstream f("/proc/self/statm");
        long total = 0, paginas = 0;
        f >> total >> paginas;
        return paginas;
    };
    test::PastaTemporaria pasta;
    // One full round of opening, reading, updating, writing a blob, committing and closing. The
    // query goes first because it opens the connection and starts the transaction the command
    // needs. The statements are destroyed only after the connection has closed.
    auto ciclo = [&] {
        Consulta q(conexao);
        q.Adiciona("SELECT NOME FROM LINHAS WHERE ID = :ID");
        q.DefineParametro("ID", Valor::DeInteiro(2));
        q.Abre();
        EXPECT_EQ(q.Texto(0), "dois");
        Comando c(conexao);
        c.Adiciona("UPDATE LINHAS SET NOME = :N WHERE ID = 3");
        c.DefineParametro("N", Valor::DeTexto("três"));
        c.Executa();
        Consulta blob(conexao);
        blob.Adiciona("SELECT CAST('conteúdo' AS BLOB SUB_TYPE TEXT) FROM RDB$DATABASE");
        blob.Abre();
        blob.GravaBlob(0, pasta / "blob");
        transacao.Commit();
        conexao.Fecha();
    };
    // Warm-up rounds, so that what is allocated once and kept is not taken for a leak.
    for (int i = 0; i < 20; ++i)
        ciclo();
    auto antes = descritores();
    auto memoria = residente();
    // With 4 KiB pages, the limit of 256 below is 1 MiB, or about 5 KiB for each of these 200
    // cycles; descriptors must not grow at all.
    for (int i = 0; i < 200; ++i)
        ciclo();
    EXPECT_EQ(descritores(), antes);
#ifndef __SANITIZE_ADDRESS__
    // A handle or buffer leak (kilobytes a cycle) shows over 200 cycles. Under
    // AddressSanitizer freed memory is held back on purpose; its leak check covers that build.
    EXPECT_LT(residente() - memoria, 256) << "pages grown over 200 cycles";
#else
    (void)memoria;
#endif
}

} // namespace
} // namespace replicorda::db
