/*
 * Checks how a WHERE clause is split into column = literal pairs and how those pairs turn into a
 * clause with typed parameters. IgualdadesDaClausula gives either a list of Igualdade or nothing,
 * and the tests compare it with lists built by four small helpers that fill in type, value, scale
 * and text. ClausulaComParametros then takes such a list and its whole text is compared. A clause
 * outside the narrow accepted form must give nothing, not a partial list.
 */
#include "replicacao/ClausulaIgualdades.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace replicorda {
namespace {

// The fields are column, literal type, integer value, scale and text; a whole number has scale 0
// and leaves the text empty.
Igualdade Int(const char* coluna, std::int64_t v) {
    return {coluna, TipoLiteral::Inteiro, v, 0, ""};
}
// Differs from Int in the type alone, so a case can tell 2147483647, still an Inteiro, from
// 2147483648, one past the 32-bit limit.
Igualdade Big(const char* coluna, std::int64_t v) {
    return {coluna, TipoLiteral::Grande, v, 0, ""};
}
// The value is kept without its point: 1.50 is 150 with scale 2, and -0.01 is -1 with scale 2.
// Trailing zeros count, so 1.5 is 15 with scale 1.
Igualdade Dec(const char* coluna, std::int64_t v, short escala) {
    return {coluna, TipoLiteral::Decimal, v, escala, ""};
}
// Here v is the content once the outer quotes are gone and doubled quotes are joined: 'O''Brien'
// in the clause is O'Brien in the list.
Igualdade Txt(const char* coluna, const char* v) {
    return {coluna, TipoLiteral::Texto, 0, 0, v};
}

// The clauses taken, with what each literal is: its type is the one Firebird gives the
// literal in the text (an integer of 32 bits, a larger one, a number with a point, a string).
TEST(ClausulaIgualdadesTest, FormasReconhecidas) {
    // An empty list marks a clause that must be refused, as the 19-digit number is; an accepted
    // clause has at least one pair, so the two cannot be confused.
    const struct {
        const char* clausula;
        std::vector<Igualdade> igualdades;
    } casos[] = {
        {"WHERE BRR_BARRA = '789'", {Txt("BRR_BARRA", "789")}},
        {"WHERE CODIGO = 123 AND FILIAL = '01'", {Int("CODIGO", 123), Txt("FILIAL", "01")}},
        {"  where  brr_barra='7891'  ", {Txt("brr_barra", "7891")}},
        {"Where X=1 aNd Y = 2", {Int("X", 1), Int("Y", 2)}},
        {"WHERE\tA\r\n=\n5\r\nAND\tB = 6", {Int("A", 5), Int("B", 6)}},
        {"WHERE NOME = 'O''Brien'", {Txt("NOME", "O'Brien")}},
        {"WHERE NOME = ''''", {Txt("NOME", "'")}},
        {"WHERE NOME = ''", {Txt("NOME", "")}},
        {"WHERE NOME = 'a'''", {Txt("NOME", "a'")}},
        {"WHERE NOME = 'Ação '", {Txt("NOME", "Ação ")}},
        {"WHERE NOME = 'a OR 1 = 1 -- /*'", {Txt("NOME", "a OR 1 = 1 -- /*")}},
        {"WHERE C = 007", {Int("C", 7)}},
        {"WHERE C = -7", {Int("C", -7)}},
        {"WHERE C = +7", {Int("C", 7)}},
        {"WHERE C = -0", {Int("C", 0)}},
        {"WHERE C = 2147483647", {Int("C", 2147483647)}},
        {"WHERE C = 2147483648", {Big("C", 2147483648)}},
        // Firebird negates the literal 2147483648, a BIGINT.
        {"WHERE C = -2147483648", {Big("C", -2147483648LL)}},
        {"WHERE C = 0000000000000000000000000007", {Int("C", 7)}},
        {"WHERE C = 9223372036854775807", {Big("C", 9223372036854775807LL)}},
        {"WHERE C = 1.5", {Dec("C", 15, 1)}},
        {"WHERE C = 1.50", {Dec("C", 150, 2)}},
        {"WHERE C = -0.01", {Dec("C", -1, 2)}},
        {"WHERE C = 999999999999999999.0", {}}, // 19 digits: not NUMERIC(18)
        {"WHERE C = 0.000000000000000001", {Dec("C", 1, 18)}},
        {"WHERE A.CLI_CODIGO = 5", {Int("A.CLI_CODIGO", 5)}},
        {"WHERE SLD$X_1 = 5", {Int("SLD$X_1", 5)}},
        {"WHERE ANDAR = 1 AND ORDEM = 2", {Int("ANDAR", 1), Int("ORDEM", 2)}},
    };
    for (const auto& caso : casos) {
        auto lido = IgualdadesDaClausula(caso.clausula);
        if (caso.igualdades.empty()) {
            EXPECT_FALSE(lido) << caso.clausula;
            continue;
        }
        // This has to be an assertion that ends the test, because the next line dereferences the
        // result.
        ASSERT_TRUE(lido) << caso.clausula;
        EXPECT_EQ(*lido, caso.igualdades) << caso.clausula;
    }
}

// Everything else goes as written.
TEST(ClausulaIgualdadesTest, FormasQueVaoComoEscritas) {
    // Many entries break an accepted form in a single place: no blank before AND, a sign apart
    // from its digits, a point with no digit on one side. 9223372036854775808 is one more than a
    // signed 64-bit integer holds, and the long column name has 33 characters.
    for (const char* clausula : {
             "",
             "WHERE",
             "WHERE 1 = 1",
             "BRR_BARRA = '789'",
             "WHEREX = 1",
             "WHERE X = 1 OR Y = 2",
             "WHERE X = 1 AND (Y = 2)",
             "WHERE (X = 1)",
             "WHERE X = 1 AND",
             "WHERE X = 1 AND AND Y = 2",
             "WHERE X = 1 Y = 2",
             "WHERE X = 1AND Y = 2",
             "WHERE X = 'a'AND Y = 2",
             "WHERE X <> 1",
             "WHERE X < 1",
             "WHERE X >= 1",
             "WHERE X == 1",
             "WHERE X = = 1",
             "WHERE X IN (1, 2)",
             "WHERE X LIKE 'a%'",
             "WHERE X = NULL",
             "WHERE X IS NULL",
             "WHERE NULL = 1",
             "WHERE CURRENT_DATE = '2024-01-01'",
             "WHERE USER = 'SYSDBA'",
             "WHERE X = TRUE",
             "WHERE X = Y",
             "WHERE UPPER(X) = 'A'",
             "WHERE X = 1 + 1",
             "WHERE X = - 1",
             "WHERE X = --1\n",
             "WHERE X = 1 -- comment",
             "WHERE X = 1 /* c */",
             "WHERE /* c */ X = 1",
             "WHERE X = 1--",
             "WHERE \"X\" = 1",
             "WHERE X = \"a\"",
             "WHERE X = 'a",
             "WHERE X = 'a' 'b'",
             "WHERE X = _UTF8'a'",
             "WHERE X = N'a'",
             "WHERE X = x'41'",
             "WHERE X = q'{a}'",
             "WHERE X = DATE '2024-01-01'",
             "WHERE X = 1e5",
             "WHERE X = 1.5e1",
             "WHERE X = .5",
             "WHERE X = 5.",
             "WHERE X = 1.2.3",
             "WHERE X = 0x1F",
             "WHERE X = 9223372036854775808",
             "WHERE X = 99999999999999999999",
             "WHERE X = 1234567890123456789.5",
             "WHERE X = 'a\tb'",
             "WHERE X = 'a\nb'",
             "WHERE X = ?",
             "WHERE X = :P",
             "WHERE X. = 1",
             "WHERE .X = 1",
             "WHERE A.B.C = 1",
             "WHERE _X = 1",
             "WHERE 1X = 1",
             "WHERE ÇA = 1",
             "WHERE X = 1;",
             "WHERE X = 1 ORDER BY X",
             "WHERE X = 1 COLLATE PT_BR",
             "WHERE X = 'a' COLLATE PT_BR",
             "WHERE A23456789012345678901234567890123 = 1",
         })
        EXPECT_FALSE(IgualdadesDaClausula(clausula)) << clausula;
    // The limit applies to the text between the quotes: 1025 characters are refused and 1024 are
    // taken, the size of the largest VARCHAR expected in the next test.
    EXPECT_FALSE(IgualdadesDaClausula("WHERE X = '" + std::string(1025, 'a') + "'"));
    EXPECT_TRUE(IgualdadesDaClausula("WHERE X = '" + std::string(1024, 'a') + "'"));
    // The length 15 is given because the string would otherwise end at the zero byte. What
    // remained, an unclosed quote, is refused for another reason and would leave the zero byte
    // untested.
    EXPECT_FALSE(IgualdadesDaClausula(std::string("WHERE X = 'a\0b'", 15)));
}

TEST(ClausulaIgualdadesTest, ClausulaComParametrosDoTipoDeCadaLiteral) {
    // The keyword comes out in capitals while the column keeps its case. The three characters of
    // 789 fit the smallest text size, 32.
    EXPECT_EQ(ClausulaComParametros(*IgualdadesDaClausula("where brr_barra = '789'"), "WIN1252"),
              "WHERE brr_barra = CAST(:V1 AS VARCHAR(32) CHARACTER SET WIN1252)");
    // Parameters are numbered from V1 in clause order. 3000000000 is above 2147483647 and so
    // BIGINT, and 1.50 passes its scale on to NUMERIC(18,2). The texts are one character over a
    // size each: 33 moves up to 128, and 129 to 1024.
    EXPECT_EQ(ClausulaComParametros(*IgualdadesDaClausula("WHERE A = 1 AND B = 3000000000 AND "
                                                          "C = 1.50 AND D = '" +
                                                          std::string(33, 'x') + "' AND E = '" +
                                                          std::string(129, 'y') + "'"),
                                    "NONE"),
              "WHERE A = CAST(:V1 AS INTEGER) AND B = CAST(:V2 AS BIGINT) AND C = CAST(:V3 AS "
              "NUMERIC(18,2)) AND D = CAST(:V4 AS VARCHAR(128) CHARACTER SET NONE) AND E = "
              "CAST(:V5 AS VARCHAR(1024) CHARACTER SET NONE)");
    // Characters, not bytes, decide the length.
    std::string acentos;
    // In UTF-8 each ç takes two bytes, so 32 of them are 64 bytes; counting bytes would give
    // VARCHAR(128) instead of the 32 expected.
    for (int i = 0; i < 32; ++i)
        acentos += "ç";
    EXPECT_EQ(ClausulaComParametros(*IgualdadesDaClausula("WHERE A = '" + acentos + "'"), "UTF8"),
              "WHERE A = CAST(:V1 AS VARCHAR(32) CHARACTER SET UTF8)");
}

} // namespace
} // namespace replicorda
