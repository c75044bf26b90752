/*
 * Checks that a clause made only of column equalities selects the same server rows whether it is
 * sent as written or with its literals bound as parameters. The fixture rebuilds one table on the
 * server, runs a clause in both forms over the service's own connection and transaction, and
 * compares the rows as text. The written form supplies the expected answer, so no test lists
 * expected rows. Two tests feed it clauses, a fixed table and a seeded generator; the other two
 * check when the service itself takes the prepared route, which depends on a CacheCiclo::Lote
 * being open on the context's cache.
 */
#include "ServicoTeste.h"
#include "db/Consulta.h"
#include "replicacao/ClausulaIgualdades.h"
#include "replicacao/ReplicacaoPura.h"
#include "service/LeituraServidor.h"
#include "service/NovoSQL.h"

#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace replicorda {
namespace {

// The server source of ICMS ("SELECT * FROM PDV010" and the clause) made a table of every
// kind of column a clause compares, with awkward values: CHAR padding, blanks, quotes, number-
// and date-like strings, accents under binary, Portuguese and Unicode collations, limits of
// each integer type, scales, nulls.
constexpr const char* Tabela =
    "CREATE TABLE PDV010 (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(6), V VARCHAR(20), "
    "VP VARCHAR(12) CHARACTER SET WIN1252 COLLATE WIN_PTBR, "
    "U VARCHAR(12) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI, I INTEGER, S SMALLINT, G BIGINT, "
    "N NUMERIC(9,2), N4 NUMERIC(15,4), F DOUBLE PRECISION, D DATE, T TIMESTAMP, VN VARCHAR(20), "
    "CN CHAR(12) CHARACTER SET UTF8)";

// One EXECUTE BLOCK makes the eight inserts a single statement. Literals in the tests lean on
// these rows: row 3 holds the largest INTEGER, SMALLINT and BIGINT and row 6 the smallest, row 5
// is null in each column but ID, and rows 1, 7 and 8 share a date, so one clause on D gives
// several rows whose order is compared too. Changing a value here can move clauses between the
// outcomes that the tests count.
constexpr const char* LinhasDaTabela =
    "EXECUTE BLOCK AS BEGIN\n"
    "INSERT INTO PDV010 VALUES (1, 'ab', 'ab', 'José', 'Ação', 7, 7, 7, 1.5, 1.5, 1.5, "
    "'2024-01-05', '2024-01-05 10:00', '007', 'ab');\n"
    "INSERT INTO PDV010 VALUES (2, 'ab  ', 'ab  ', 'JOSE', 'acao', -7, -7, 2147483648, 1.55, "
    "1.555, 0.1, '2024-01-06', '2024-01-06 00:00', '7', 'ab  ');\n"
    "INSERT INTO PDV010 VALUES (3, 'x''y', 'x''y', 'jose ', 'AÇÃO', 2147483647, 32767, "
    "9223372036854775807, -0.01, -0.0001, -7, NULL, NULL, '99999999999', NULL);\n"
    "INSERT INTO PDV010 VALUES (4, '', '', '', '', 0, 0, 0, 0, 0, 0, '2000-02-29', "
    "'2000-02-29 23:59:59', 'abc', '€uro');\n"
    "INSERT INTO PDV010 (ID) VALUES (5);\n"
    "INSERT INTO PDV010 VALUES (6, '007', '007', 'ÿ', 'Ñu', -2147483648, -32768, "
    "-9223372036854775808, 1234567.89, 12345678901.2345, 10000000000, '1999-12-31', "
    "'1999-12-31 12:00', '1e2', '7.0');\n"
    "INSERT INTO PDV010 VALUES (7, ' 7', '7 ', 'Ação', 'nu', 1, 1, -1, 7, 7, 7, '2024-01-05', "
    "'2024-01-05 00:00', ' 7', '-7');\n"
    "INSERT INTO PDV010 VALUES (8, 'Ação', ' ab', 'ACAO', 'ÇA', 100, 100, 100, 7.4, 7.45, 7.4, "
    "'2024-01-05', '2024-01-05 10:00:00.5', '7.4', 'x''y');\n"
    "END";

// Fixture for the four tests. GoogleTest builds a new object for each test, so the table is remade
// and the counters start at zero each time. PeloTexto and PelosParametros turn a result or a
// failure into one string, and Compara judges the pair.
class LeituraServidorTest : public test::ServicoTeste {
protected:
    LeituraServidorTest() {
        // The old PDV010 has to go first, because CREATE TABLE fails while a table of that name
        // exists. The table is complete before Conecta runs.
        ExecutaNoServidor("DROP TABLE PDV010");
        ExecutaNoServidor(Tabela);
        ExecutaNoServidor(LinhasDaTabela);
        Conecta();
        servico->Contexto().campos.Filial = 1;
    }

    // Every row from the current one on, each column as text; or the failure.
    static std::string Linhas(db::Consulta& consulta) {
        // Each column ends in "|" and each row in a line break, so a result with rows is never an
        // empty string; Compara relies on that to tell "no rows" from "rows". The query is left at
        // its end. If reading a later row throws, the rows gathered so far are lost with the
        // exception and the caller reports only the failure.
        std::string linhas;
        while (!consulta.Fim()) {
            for (int i = 0; i < consulta.QuantosCampos(); ++i)
                linhas += consulta.Texto(i) + "|";
            linhas += "\n";
            consulta.Proximo();
        }
        return linhas;
    }

    // Runs the clause as written, in a query of its own so that the service's QueryDados stays
    // untouched. A failure comes back as text starting with "falha: ", the mark that Compara looks
    // for.
    std::string PeloTexto(const std::string& clausula) {
        db::Consulta consulta(servico->Dados().DadosServidor, &servico->Dados().TRServidor);
        try {
            consulta.DefineTexto(TextoConsultaFonte(*FonteDaTabela("ICMS"), clausula, 1));
            consulta.Abre();
            // Reading stays inside the try because the server may convert a column's value only
            // when it reaches that row: a clause can open well and still fail while its rows are
            // fetched.
            return Linhas(consulta);
        } catch (const std::exception& e) {
            return std::string("falha: ") + e.what();
        }
    }

    // The same clause as the batch's prepared read sends it: the cast text, the literals bound.
    std::string PelosParametros(const std::string& clausula) {
        // An unrecognised clause gives a text that is neither rows nor a "falha: " result, so
        // Compara would report a mismatch. The tests assert recognition before they call Compara.
        const auto igualdades = IgualdadesDaClausula(clausula);
        if (!igualdades)
            return "não reconhecida";
        db::Consulta consulta(servico->Dados().DadosServidor, &servico->Dados().TRServidor);
        try {
            // Only the clause differs from the query PeloTexto builds, so a difference in the
            // results comes from the casts or from the bound values.
            consulta.DefineTexto(TextoConsultaFonte(
                *FonteDaTabela("ICMS"), ClausulaComParametros(*igualdades, "WIN1252"), 1));
            // Parameters are numbered from 0 in the order of the equalities, which must be the
            // order of their markers in the text. Binding comes after the text is set and before
            // the query opens, and inside the try, so a value refused here counts as a failure of
            // this form.
            for (std::size_t i = 0; i < igualdades->size(); ++i)
                consulta.DefineParametro(static_cast<int>(i), ValorDoLiteral((*igualdades)[i]));
            consulta.Abre();
            return Linhas(consulta);
        } catch (const std::exception& e) {
            return std::string("falha: ") + e.what();
        }
    }

    // Both forms select the same rows in the same order, or both fail; counts what happened.
    void Compara(const std::string& clausula) {
        // The written form decides which outcome is counted; the parameter form is only checked
        // against it.
        const auto texto = PeloTexto(clausula);
        const auto parametros = PelosParametros(clausula);
        // rfind with position 0 looks only at the start of the string, so it is a prefix test.
        // When the written form fails, the other must fail too, but the messages may differ. The
        // early return matters: a failure's text is not empty and would otherwise be counted as a
        // result with rows.
        if (texto.rfind("falha: ", 0) == 0) {
            ++falhas;
            EXPECT_EQ(parametros.rfind("falha: ", 0), 0u)
                << clausula << "\nwritten: " << texto << "\nparameters: " << parametros;
            return;
        }
        // The conditional picks which counter to increment, so each call of Compara adds one to
        // exactly one of the three.
        ++(texto.empty() ? vazias : comLinhas);
        // This also catches a clause that fails only with parameters: its "falha: " text cannot
        // equal a list of rows.
        EXPECT_EQ(parametros, texto) << clausula;
    }

    // Tally of outcomes. A test checks it at the end, because Compara alone is content when both
    // forms fail.
    int falhas = 0, vazias = 0, comLinhas = 0;
};

// A table of clauses, each column against literals of every kind.
TEST_F(LeituraServidorTest, TabelaDeClausulasSelecionaAsMesmasLinhas) {
    // Many literals sit just beside a stored value, where a careless cast would show. N keeps two
    // decimals and row 2 holds 1.55, so 1.549 bound at the column's scale would round to 1.55 and
    // select a row that the written number does not equal. 32768 is one past SMALLINT, and strings
    // of 40 and 200 letters exceed V's 20 characters: a parameter held to the column's type would
    // fail there, while the written literal is simply compared.
    const std::vector<std::string> casos = {
        // CHAR and VARCHAR: blank padding, trailing and leading blanks, quotes, empty.
        "WHERE C = 'ab'",
        "WHERE C = 'ab  '",
        "WHERE C = 'ab      '",
        "WHERE C = ' ab'",
        "WHERE C = 'AB'",
        "WHERE C = 'x''y'",
        "WHERE C = ''",
        "WHERE C = '007'",
        "WHERE C = 7",
        "WHERE C = 'abcdefgh'",
        "WHERE V = 'ab'",
        "WHERE V = 'ab  '",
        "WHERE V = ' ab'",
        "WHERE V = ''",
        "WHERE V = '7'",
        "WHERE V = 7",
        "WHERE V = '007'",
        "WHERE V = 'x''y'",
        "WHERE V = '" + std::string(40, 'a') + "'",
        "WHERE V = '" + std::string(200, 'a') + "'",
        // Accents and collations.
        "WHERE VP = 'jose'",
        "WHERE VP = 'José'",
        "WHERE VP = 'JOSÉ'",
        "WHERE VP = 'ÿ'",
        "WHERE VP = 'acao'",
        "WHERE U = 'acao'",
        "WHERE U = 'AÇÃO'",
        "WHERE U = 'Nu'",
        "WHERE U = 'ça'",
        "WHERE CN = '€uro'",
        "WHERE CN = 'ab'",
        "WHERE CN = 'x''y'",
        "WHERE CN = -7",
        "WHERE CN = '7.0'",
        "WHERE CN = 7.0",
        "WHERE C = 'Ação'",
        // Integers against strings, decimals, signs, leading zeros, limits.
        "WHERE I = 7",
        "WHERE I = 007",
        "WHERE I = '007'",
        "WHERE I = '7.4'",
        "WHERE I = ' 7 '",
        "WHERE I = '7.5'",
        "WHERE I = 'abc'",
        "WHERE I = ''",
        "WHERE I = -7",
        "WHERE I = +7",
        "WHERE I = 7.0",
        "WHERE I = 7.4",
        "WHERE I = 2147483647",
        "WHERE I = 2147483648",
        "WHERE I = -2147483648",
        "WHERE I = '2147483648'",
        "WHERE I = 9223372036854775807",
        "WHERE S = 32767",
        "WHERE S = 32768",
        "WHERE S = '32768'",
        "WHERE S = -32768",
        "WHERE G = 2147483648",
        "WHERE G = 9223372036854775807",
        "WHERE G = -1",
        "WHERE G = '9223372036854775807'",
        "WHERE G = '9223372036854775808'",
        "WHERE ID = 1 AND I = 7",
        "WHERE ID = 2 AND I = 7",
        // Scaled numbers.
        "WHERE N = 1.5",
        "WHERE N = 1.50",
        "WHERE N = 1.55",
        "WHERE N = 1.549",
        "WHERE N = 1.551",
        "WHERE N = '1.549'",
        "WHERE N = '1.55'",
        "WHERE N = -0.01",
        "WHERE N = 7",
        "WHERE N = 7.4",
        "WHERE N = 1234567.89",
        "WHERE N = 12345678.9",
        "WHERE N4 = 1.555",
        "WHERE N4 = 1.5550",
        "WHERE N4 = 1.55",
        "WHERE N4 = -0.0001",
        "WHERE N4 = 12345678901.2345",
        "WHERE N4 = 0.000000000000000001",
        "WHERE F = 0.1",
        "WHERE F = 1.5",
        "WHERE F = -7",
        "WHERE F = 10000000000",
        "WHERE F = '0.1'",
        "WHERE F = '1e10'",
        // Dates and times in strings.
        "WHERE D = '2024-01-05'",
        "WHERE D = '5.1.2024'",
        "WHERE D = '01/05/2024'",
        "WHERE D = '2024-1-5'",
        "WHERE D = '2024-02-30'",
        "WHERE D = 'abc'",
        "WHERE D = '2000-02-29'",
        "WHERE T = '2024-01-05 10:00'",
        "WHERE T = '2024-01-05 10:00:00.5'",
        "WHERE T = '2024-01-05'",
        "WHERE D = 20240105",
        // String columns with numbers in them, compared with numbers (conversion failures).
        "WHERE VN = 7",
        "WHERE VN = 7.0",
        "WHERE VN = '7'",
        "WHERE ID = 1 AND VN = 7",
        "WHERE ID = 2 AND VN = 7",
        "WHERE ID = 7 AND VN = 7",
        "WHERE ID = 6 AND VN = 100",
        "WHERE ID = 3 AND VN = 99999999999",
        "WHERE ID = 3 AND VN = 7",
        "WHERE ID = 8 AND VN = 7.4",
        "WHERE ID = 8 AND VN = 7.40",
        // Names: letter case, the table's name as a qualifier, a name the table lacks.
        "where i = 7 and vp = 'jose'",
        "WHERE PDV010.I = 7",
        "WHERE pdv010.c = 'ab'",
        "WHERE NAO_EXISTE = 1",
        "WHERE X.I = 1",
        "WHERE ID = 5 AND C = ''",
    };
    for (const auto& clausula : casos) {
        // Recognition is a precondition of the comparison, so a clause that is not recognised ends
        // the test here. Mismatches inside Compara use EXPECT and let the remaining clauses run,
        // so one run shows them together.
        ASSERT_TRUE(IgualdadesDaClausula(clausula)) << clausula;
        Compara(clausula);
    }
    // The table covers both outcomes and failures.
    EXPECT_GT(comLinhas, 40);
    // These minimums keep the test from passing emptily: if the table were unusable, both forms
    // would fail on each clause and Compara would accept them. The bounds are strict, so at least
    // 11 clauses without rows and 6 failures are needed.
    EXPECT_GT(vazias, 10);
    EXPECT_GT(falhas, 5);
}

// Clauses generated at random (a fixed seed) from the same columns and awkward literals, with
// random blanks and letter case.
TEST_F(LeituraServidorTest, ClausulasAleatoriasSelecionamAsMesmasLinhas) {
    // The seed repeats the same clauses from run to run with the same build. The distributions,
    // and the order in which the operands of + draw, are left to the implementation, so another
    // compiler or library may produce other clauses. An added or removed draw changes the clauses
    // after it.
    std::mt19937 gerador(29);
    // Returns a copy of one element, each position being equally likely, so repeating an entry in
    // a list raises its weight. The list must not be empty: size() - 1 would wrap around.
    auto um = [&](const auto& lista) {
        return lista[std::uniform_int_distribution<std::size_t>(0, lista.size() - 1)(gerador)];
    };
    // Draws 0 to 99, so chance(30) is true for 0 to 29, thirty times in a hundred.
    auto chance = [&](int porCento) {
        return std::uniform_int_distribution<int>(0, 99)(gerador) < porCento;
    };
    // ID appears three times among the 23 entries, so clauses that narrow the search to one row
    // are more frequent. The lower-case names and the qualified one exercise how names are
    // matched.
    const std::vector<std::string> colunas = {"ID", "C",  "V", "VP", "U",  "I",  "S",       "G",
                                              "N",  "N4", "F", "D",  "T",  "VN", "CN",      "i",
                                              "vp", "n",  "c", "ID", "ID", "I",  "PDV010.V"};
    // These go between quotes unchanged, so a quote inside one must already be doubled, as in
    // x''y. Within quotes, NULL is a four-letter string and the % in ab% is an ordinary character,
    // since the comparison is an equality. The last two are longer than any string column of the
    // table.
    const std::vector<std::string> textos = {"ab",
                                             "ab  ",
                                             " ab",
                                             "AB",
                                             "x''y",
                                             "",
                                             "007",
                                             "7",
                                             " 7",
                                             "7 ",
                                             "7.0",
                                             "7.4",
                                             "-7",
                                             "1e2",
                                             "abc",
                                             "José",
                                             "JOSE",
                                             "jose",
                                             "jose ",
                                             "Ação",
                                             "acao",
                                             "ACAO",
                                             "ÿ",
                                             "€uro",
                                             "Ñu",
                                             "nu",
                                             "ÇA",
                                             "2024-01-05",
                                             "5.1.2024",
                                             "1.5",
                                             "1.55",
                                             "2147483648",
                                             "99999999999",
                                             "0",
                                             "1",
                                             "100",
                                             "-0",
                                             "TODAY",
                                             "2000-02-29",
                                             "2024-01-05 10:00",
                                             "9223372036854775808",
                                             "1.549",
                                             "32768",
                                             "ab%",
                                             "NULL",
                                             std::string(25, 'z'),
                                             std::string(130, 'y')};
    // Kept as text because the spelling is part of the test: +7, 007, -0 and a 7 behind more zeros
    // than a BIGINT has digits would lose their form as integers. The limits come with their
    // neighbours, such as 32767 and 32768.
    const std::vector<std::string> inteiros = {"0",
                                               "1",
                                               "7",
                                               "-7",
                                               "+7",
                                               "007",
                                               "100",
                                               "-1",
                                               "32767",
                                               "32768",
                                               "-32768",
                                               "2147483647",
                                               "2147483648",
                                               "-2147483648",
                                               "-2147483649",
                                               "9223372036854775807",
                                               "10000000000",
                                               "-0",
                                               "00000000000000000000007",
                                               "99999999999",
                                               "1",
                                               "5"};
    // Builds an unquoted decimal such as -7.40: a minus one time in five, a whole part from 0 to
    // 12, then one to five decimals. That passes the scale of N (2) and of N4 (4). Zero is
    // favoured at 40 in 100, to give trailing zeros and values equal to whole numbers.
    auto decimal = [&] {
        std::string d = chance(20) ? "-" : "";
        d += std::to_string(std::uniform_int_distribution<int>(0, 12)(gerador));
        d += ".";
        const int casas = std::uniform_int_distribution<int>(1, 5)(gerador);
        for (int i = 0; i < casas; ++i)
            d += static_cast<char>(
                '0' + (chance(40) ? 0 : std::uniform_int_distribution<int>(1, 9)(gerador)));
        return d;
    };
    const std::vector<std::string> brancos = {" ", " ", "  ", "\t", "\r\n", "\n "};
    // Works on its own copy and lowers the whole word or none of it. The cast to unsigned char is
    // needed because tolower is undefined for negative values other than EOF.
    auto palavra = [&](std::string p) {
        if (chance(30))
            for (auto& c : p)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return p;
    };
    constexpr int Clausulas = 400;
    for (int n = 0; n < Clausulas; ++n) {
        std::string clausula = (chance(20) ? um(brancos) : "") + palavra("WHERE");
        // One equality in 60 clauses of 100; of the other 40, 70 in 100 have two and the rest
        // three, which makes 28 and 12.
        const int quantas = chance(60) ? 1 : chance(70) ? 2 : 3;
        for (int k = 0; k < quantas; ++k) {
            if (k > 0)
                clausula += um(brancos) + palavra("AND");
            clausula += um(brancos) + um(colunas);
            // The blanks around the sign are optional on each side, so I=7, I =7 and I= 7 all turn
            // up.
            clausula += (chance(70) ? " " : "") + std::string("=") + (chance(70) ? " " : "");
            // 0 to 4 gives a quoted string, 5 to 7 an integer and 8 or 9 a decimal. Column and
            // literal are drawn independently, so many pairs do not fit, which is what produces
            // the failures required below.
            const int tipo = std::uniform_int_distribution<int>(0, 9)(gerador);
            clausula += tipo < 5 ? "'" + um(textos) + "'" : tipo < 8 ? um(inteiros) : decimal();
        }
        if (chance(15))
            clausula += um(brancos);
        ASSERT_TRUE(IgualdadesDaClausula(clausula)) << clausula;
        Compara(clausula);
    }
    std::cout << Clausulas << " clauses: " << comLinhas << " with rows, " << vazias << " without, "
              << falhas << " failing both ways\n";
    // Each clause must land in exactly one outcome, so the three counters add up to the 400
    // generated.
    EXPECT_EQ(falhas + vazias + comLinhas, Clausulas);
    EXPECT_GT(comLinhas, 20);
    EXPECT_GT(falhas, 10);
}

// In a batch the service reads a recognised clause through its prepared statement, and the
// first row it applies is the one the written clause gives; outside a batch, for a shape the
// server refuses and for other clauses, the written clause runs.
TEST_F(LeituraServidorTest, OServicoUsaALeituraPreparadaSoNoLote) {
    auto& contexto = servico->Contexto();
    // The service's query for written clauses. Comparing its address with that of the returned
    // query shows which route was taken.
    auto& texto = servico->Dados().QueryDados;
    // Reads the current row without advancing and gives an empty string when there is none, as for
    // I = 5. Stopping at one row matters for VN = 7: row 1 holds '007' and matches, while row 4
    // holds 'abc', which cannot be converted.
    auto primeira = [](db::Consulta& consulta) {
        std::string linha;
        for (int i = 0; !consulta.Fim() && i < consulta.QuantosCampos(); ++i)
            linha += consulta.Texto(i) + "|";
        return linha;
    };
    // Uses a separate query, so working out the expected row disturbs neither QueryDados nor the
    // prepared statement under test.
    auto escrita = [&](const std::string& clausula) {
        db::Consulta consulta(servico->Dados().DadosServidor, &servico->Dados().TRServidor);
        consulta.DefineTexto(TextoConsultaFonte(*FonteDaTabela("ICMS"), clausula, 1));
        consulta.Abre();
        return primeira(consulta);
    };
    // The return type must be spelled out: without it the lambda would return by value, and the
    // address comparisons would mean nothing.
    auto abre = [&](const std::string& clausula) -> db::Consulta& {
        return AbreLeituraServidor(contexto, "ICMS", clausula,
                                   TextoConsultaFonte(*FonteDaTabela("ICMS"), clausula, 1));
    };

    EXPECT_EQ(&abre("WHERE I = 7"), &texto); // no batch
    {
        // The batch lasts as long as this object, so the closing brace ends it and the last check
        // of the test runs outside it.
        CacheCiclo::Lote lote(contexto.cache);
        for (const char* clausula :
             {"WHERE I = 7", "WHERE I = 100", "WHERE I = 5", "WHERE C = 'ab'",
              "WHERE c = 'x''y' AND i = 2147483647", "WHERE VP = 'jose'", "WHERE VN = 7"}) {
            const std::string esperada = escrita(clausula);
            auto& consulta = abre(clausula);
            EXPECT_NE(&consulta, &texto) << clausula;
            EXPECT_EQ(primeira(consulta), esperada) << clausula;
        }
        // Not recognised: as written.
        EXPECT_EQ(&abre("WHERE I = 7 OR I = 1"), &texto);
        // The failure the service meets is the written clause's, in the server's words.
        auto falha = [](const std::function<void()>& faz) {
            // Turns an exception into its message, and a normal return into a marker that
            // mesmaFalha can reject.
            try {
                faz();
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string("no failure");
        };
        // The written clause must be seen to fail first; otherwise two "no failure" results would
        // compare equal and pass. The second lambda only opens and reads no row, so the failure
        // has to come out of AbreLeituraServidor itself.
        auto mesmaFalha = [&](const std::string& clausula) {
            const auto esperada = falha([&] { escrita(clausula); });
            EXPECT_NE(esperada, "no failure") << clausula;
            EXPECT_EQ(falha([&] { abre(clausula); }), esperada) << clausula;
        };
        // A column the table lacks: refused once, then as written for the rest of the batch.
        for (int vez = 0; vez < 2; ++vez)
            mesmaFalha("WHERE NAO_EXISTE = 1");
        // A value that fails in the prepared form too: the written clause answers.
        mesmaFalha("WHERE VN = 7 AND ID = 4");
        // Not a date, so the comparison with D cannot be made.
        mesmaFalha("WHERE D = 'abc'");
        // The same columns in the same order as the clause that failed for ID = 4, yet still
        // prepared: a value that fails does not withdraw the statement for its shape, unlike a
        // column the table lacks.
        EXPECT_NE(&abre("WHERE VN = 7 AND ID = 2"), &texto);
        // Other tables of the catalogue alike; PRODUTOS keeps its procedure call.
        EXPECT_NE(&AbreLeituraServidor(
                      contexto, "BARRAS", "WHERE BRR_BARRA = '789'",
                      TextoConsultaFonte(*FonteDaTabela("BARRAS"), "WHERE BRR_BARRA = '789'", 1)),
                  &texto);
        EXPECT_EQ(&AbreLeituraServidor(
                      contexto, "PRODUTOS", "WHERE PRD_CODIGO = 1",
                      TextoConsultaFonte(*FonteDaTabela("PRODUTOS"), "WHERE PRD_CODIGO = 1", 1)),
                  &texto);
    }
    EXPECT_EQ(&abre("WHERE I = 7"), &texto); // the batch is over
}

// An update entry's read goes through the batch's prepared statement: the written form's
// query is left unused in a batch, and used outside one; both apply the server's row.
TEST_F(LeituraServidorTest, AEntradaDeAtualizacaoLeDaFormaPreparadaNoLote) {
    auto& contexto = servico->Contexto();
    auto& escrita = servico->Dados().QueryDados;
    // escritaUsada tells whether QueryDados should have been given a text by the end of the case.
    struct Caso {
        bool noLote;
        const char* clausula;
        const char* produto;
        bool escritaUsada;
    };
    // The batch case must come first: it expects QueryDados to have no text yet, and the case
    // outside a batch leaves one there.
    for (const Caso& caso : {Caso{true, "WHERE BRR_BARRA = '789'", "77", false},
                             Caso{false, "WHERE BRR_BARRA = '7890000000781'", "78", true}}) {
        // An optional lets one loop body serve both cases: the batch opens only when asked for and
        // closes at the end of the iteration, before the next case starts.
        std::optional<CacheCiclo::Lote> lote;
        if (caso.noLote)
            lote.emplace(contexto.cache);
        EXPECT_TRUE(AtualizaRegistro(contexto, "BARRAS", caso.clausula)) << caso.clausula;
        EXPECT_EQ(!escrita.Texto().empty(), caso.escritaUsada) << caso.clausula;
        // Commits the row written to the PDV before it is read back; the retaining form keeps the
        // transaction usable for the next case.
        servico->Dados().TRPDV.CommitRetaining();
        // The same clause finds the row on the PDV side, and the product code shows that the
        // server's values were applied.
        EXPECT_EQ(ConsultaPdv(std::string("SELECT PRD_CODIGO FROM BARRAS ") + caso.clausula),
                  caso.produto)
            << caso.clausula;
    }
}

} // namespace
} // namespace replicorda
