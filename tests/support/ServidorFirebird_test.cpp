// The test harness's own server: databases made from fixtures, reached through
// libfbclient over TCP with the harness's logins, and the vault alias.

#include "AmbienteFirebird.h"
#include "db/ErroBanco.h"
#include "platform/Codificacao.h"

#include <gtest/gtest.h>
#include <ibase.h>
#include <string>
#include <vector>

namespace replicorda::test {
namespace {

// Just enough of a connection to prove the harness; the system's own layer is elsewhere.
class Anexo {
public:
    // Builds the parameter block by hand: a version byte, then for each parameter a tag, a length
    // and the bytes, so "ZAVRE" goes in as its tag, 5 and five letters. When the attach fails the
    // constructor throws, and the destructor does not run; no handle has been opened by then.
    Anexo(const std::string& endereco, const std::string& usuario, const std::string& senha) {
        std::vector<char> dpb{isc_dpb_version1};
        auto adiciona = [&](char tag, const std::string& valor) {
            dpb.push_back(tag);
            // The length takes a single byte, so a value must fit in 255 bytes.
            dpb.push_back(static_cast<char>(valor.size()));
            dpb.insert(dpb.end(), valor.begin(), valor.end());
        };
        adiciona(isc_dpb_user_name, usuario);
        adiciona(isc_dpb_password, senha);
        adiciona(isc_dpb_lc_ctype, "WIN1252");
        if (isc_attach_database(status_, 0, endereco.c_str(), &db_, static_cast<short>(dpb.size()),
                                dpb.data()))
            throw std::runtime_error(db::TextoDoStatus(status_));
    }
    // The transaction has to end first, because Firebird refuses to detach while one is open. It
    // is rolled back, so changes made through PrimeiroTexto are not kept.
    ~Anexo() {
        if (tr_)
            isc_rollback_transaction(status_, &tr_);
        if (db_)
            isc_detach_database(status_, &db_);
    }
    Anexo(const Anexo&) = delete;
    Anexo& operator=(const Anexo&) = delete;

    // The first column of the first row, cast to text by the query itself.
    std::string PrimeiroTexto(const std::string& sql) {
        // Started by the first query and reused by the later ones, with the library's default
        // parameters.
        if (!tr_ && isc_start_transaction(status_, &tr_, 1, &db_, 0, nullptr))
            throw std::runtime_error(db::TextoDoStatus(status_));
        isc_stmt_handle stmt = 0;
        // An XSQLDA has a variable length; this one has room for one column, which sqln tells the
        // library.
        std::vector<char> area(XSQLDA_LENGTH(1));
        auto* saida = reinterpret_cast<XSQLDA*>(area.data());
        saida->version = SQLDA_VERSION1;
        saida->sqln = 1;
        char valor[256] = {};
        short nulo = 0;
        // The chain stops at the first call that fails, leaving that call's error in status_.
        bool ok = !isc_dsql_allocate_statement(status_, &db_, &stmt) &&
                  !isc_dsql_prepare(status_, &tr_, &stmt, 0, sql.c_str(), 3, saida);
        if (ok) {
            // Replaces the column type that prepare described, so that the value arrives as text
            // with a length in front. The + 1 marks it as nullable, which makes sqlind necessary;
            // sqllen leaves out the two length bytes, so 254 of the 256 remain for text.
            saida->sqlvar[0].sqltype = SQL_VARYING + 1;
            saida->sqlvar[0].sqllen = sizeof valor - 2;
            saida->sqlvar[0].sqldata = valor;
            saida->sqlvar[0].sqlind = &nulo;
            // Fetch gives 0 for a row and 100 when there is none, so a query without rows ends in
            // the exception too. The SQL passed in must return at least one row.
            ok = !isc_dsql_execute(status_, &tr_, &stmt, 3, nullptr) &&
                 isc_dsql_fetch(status_, &stmt, 3, saida) == 0;
        }
        // The text is taken before the statement is dropped, and the drop reports to s2, so the
        // clean-up cannot replace the error being thrown.
        std::string erro = ok ? "" : db::TextoDoStatus(status_);
        ISC_STATUS_ARRAY s2;
        if (stmt)
            isc_dsql_free_statement(s2, &stmt, DSQL_drop);
        if (!ok)
            throw std::runtime_error(erro);
        // A varying value starts with its length in two bytes. The text follows in the
        // connection's character set, WIN1252, and is turned into UTF-8 to compare with the
        // literals of the tests.
        auto tamanho = *reinterpret_cast<unsigned short*>(valor);
        return platform::DeAnsi(std::string(valor + 2, tamanho));
    }

private:
    ISC_STATUS_ARRAY status_{};
    isc_db_handle db_ = 0;
    isc_tr_handle tr_ = 0;
};

TEST(ServidorFirebirdTest, BancoDaFixtureComAcentos) {
    auto& servidor = Servidor();
    auto banco = servidor.CriaBanco(servidor.PastaDados() / "minima.fdb", Fixture("minima.sql"));
    Anexo anexo(servidor.Endereco(banco.string()), "ZAVRE", servidor.Senha("ZAVRE"));
    EXPECT_EQ(anexo.PrimeiroTexto("SELECT CAST(NOME AS VARCHAR(40)) FROM AMOSTRA"), "Março ação");
    EXPECT_EQ(anexo.PrimeiroTexto("SELECT CAST(VALOR AS VARCHAR(40)) FROM AMOSTRA"), "1234.56");
    // Ten characters show that the UTF-8 fixture was converted on its way in: the same name takes
    // 13 bytes in UTF-8, and would count as 13 had those bytes been stored as WIN1252.
    EXPECT_EQ(anexo.PrimeiroTexto("SELECT CAST(CHAR_LENGTH(NOME) AS VARCHAR(10)) FROM AMOSTRA"),
              "10");
}

TEST(ServidorFirebirdTest, CadaBancoEhUmaCopiaNova) {
    auto& servidor = Servidor();
    auto a = servidor.CriaBanco(servidor.PastaDados() / "a.fdb", Fixture("minima.sql"));
    auto b = servidor.CriaBanco(servidor.PastaDados() / "b.fdb", Fixture("minima.sql"));
    {
        Anexo anexo(servidor.Endereco(a.string()), "ZAVRE", servidor.Senha("ZAVRE"));
        // The DELETE is wrapped in a block that suspends once, because PrimeiroTexto needs a row
        // to fetch.
        anexo.PrimeiroTexto("EXECUTE BLOCK RETURNS (R VARCHAR(1)) AS BEGIN "
                            "DELETE FROM AMOSTRA; R = 'x'; SUSPEND; END");
    }
    Anexo anexo(servidor.Endereco(b.string()), "ZAVRE", servidor.Senha("ZAVRE"));
    EXPECT_EQ(anexo.PrimeiroTexto("SELECT CAST(COUNT(*) AS VARCHAR(5)) FROM AMOSTRA"), "1");
}

TEST(ServidorFirebirdTest, SenhaErradaERecusadaComOTextoDoServidor) {
    auto& servidor = Servidor();
    auto banco = servidor.CriaBanco(servidor.PastaDados() / "minima.fdb", Fixture("minima.sql"));
    try {
        // The constructor is expected to throw; FAIL is reached only if the server lets the login
        // in.
        Anexo anexo(servidor.Endereco(banco.string()), "ZAVRE", "errada");
        FAIL() << "login accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("user name and password are not defined"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ServidorFirebirdTest, AliasDoCofreComSysdba) {
    auto& servidor = Servidor();
    // The database is created by its path and then opened by the alias alone, so the test passes
    // only if the alias leads to this file.
    servidor.CriaBanco(servidor.CaminhoAliasSenha(), Fixture("senhas.sql"), "SYSDBA");
    Anexo anexo(servidor.Endereco("Senha_Gestaro"), "SYSDBA", servidor.Senha("SYSDBA"));
    EXPECT_EQ(anexo.PrimeiroTexto("SELECT SENHA FROM SENHAS"), "guardada");
}

TEST(ServidorFirebirdTest, FixtureComErroDizPorque) {
    test::ServidorFirebird& servidor = Servidor();
    try {
        servidor.CriaBanco(servidor.PastaDados() / "x.fdb", Fixture("nao_existe.sql"));
        FAIL() << "no failure";
    } catch (const std::invalid_argument& e) {
        // Only invalid_argument is caught, so a failure of another type, such as the runtime_error
        // for an SQL error, fails the test.
        EXPECT_NE(std::string(e.what()).find("nao_existe.sql"), std::string::npos);
    }
}

} // namespace
} // namespace replicorda::test
