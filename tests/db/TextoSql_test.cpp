/*
 * Checks how named parameters in SQL text become the question marks that Firebird accepts, with
 * the names listed apart. One test compares the rewritten text and the names for inputs that must
 * work; the other holds inputs that must be refused. Both run on strings alone, with no database.
 */
#include "db/ErroBanco.h"
#include "db/TextoSql.h"

#include <gtest/gtest.h>

namespace replicorda::db {
namespace {

// The list of names has one entry per question mark, in order, so an index in it is the
// parameter's position. Repeats are not merged and case is kept: ":A, :a" gives "A" and "a".
TEST(TextoSqlTest, ParametrosForaDeLiteraisEComentarios) {
    struct {
        const char* texto;
        const char* sql;
        std::vector<std::string> nomes;
    } casos[] = {
        {"SELECT * FROM T", "SELECT * FROM T", {}},
        {"WHERE A = :CAIXA\r\nAND B = :FILIAL", "WHERE A = ?\r\nAND B = ?", {"CAIXA", "FILIAL"}},
        {"VALUES (:BRR_BARRA,:PRD_CODIGO)", "VALUES (?,?)", {"BRR_BARRA", "PRD_CODIGO"}},
        {"WHERE X = ':nao' AND Y = :sim", "WHERE X = ':nao' AND Y = ?", {"sim"}},
        {"WHERE X = 'it''s :nao' AND Y=:a", "WHERE X = 'it''s :nao' AND Y=?", {"a"}},
        {"SELECT \"A:B\" FROM T WHERE C=:c1", "SELECT \"A:B\" FROM T WHERE C=?", {"c1"}},
        {"-- :nao\nSELECT :x", "-- :nao\nSELECT ?", {"x"}},
        {"/* :nao ? */ SELECT :x", "/* :nao ? */ SELECT ?", {"x"}},
        {"SELECT :A, :a", "SELECT ?, ?", {"A", "a"}},
        {"SELECT 'ção' FROM T WHERE N = :N$1", "SELECT 'ção' FROM T WHERE N = ?", {"N$1"}},
    };
    for (const auto& c : casos) {
        auto r = PreparaParametros(c.texto);
        EXPECT_EQ(r.sql, c.sql) << c.texto;
        EXPECT_EQ(r.nomes, c.nomes) << c.texto;
    }
}

// A bare question mark would have no entry in the list of names, a name cannot start with a digit,
// and an open quote or block comment is an error rather than text running to the end.
TEST(TextoSqlTest, TextosQueNaoSePreparam) {
    for (const char* texto :
         {"SELECT ? FROM T", "SELECT : FROM T", "SELECT :1", "WHERE A = 'aberto", "SELECT \"aberto",
          "/* sem fim", "SELECT 1 FROM T WHERE A =:"})
        EXPECT_THROW(PreparaParametros(texto), ErroBanco) << texto;
}

} // namespace
} // namespace replicorda::db
