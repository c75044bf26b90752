#pragma once
// Recognises the clause that nearly every queue entry carries, a conjunction of
// `column = literal` ("WHERE BRR_BARRA = '789' AND PRD_CODIGO = 5"), so that the server read
// can run as a statement prepared once, the literals bound as its parameters. Only forms
// whose meaning is certain are taken; anything else (OR, parentheses, functions, IN, LIKE,
// other comparisons, NULL, comments, double-quoted names, typed or prefixed literals,
// exponents, control characters in a string, a number Firebird would not read as an exact
// INTEGER, BIGINT or NUMERIC(18,s)) gives nothing, and the caller sends the clause as written.
//
// Each parameter is cast, in the statement text, to the very type Firebird gives the literal
// in place: an integer that fits 32 bits is INTEGER, a larger one BIGINT, a number with a
// point NUMERIC(18, digits after the point), a string text in the connection's character
// set. The server then converts and compares the value against the column exactly as it does
// the literal (blank padding of CHAR, '007' against a number, a date in a string, the
// column's collation), and a value that would fail in one form fails in the other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replicorda {

enum class TipoLiteral {
    Inteiro, // INTEGER
    Grande,  // BIGINT
    Decimal, // NUMERIC(18, escala)
    Texto,   // a string in the connection's character set
};

struct Igualdade {
    std::string coluna; // as written: a name, or alias.name
    TipoLiteral tipo = TipoLiteral::Inteiro;
    std::int64_t numero = 0; // the integer, or the decimal's digits without the point
    short escala = 0;        // digits after a decimal's point
    std::string texto;       // a string literal's content, its doubled quotes undone

    bool operator==(const Igualdade&) const = default;
};

// The equalities of a clause "WHERE c1 = v1 AND c2 = v2 ..." in order (keywords and names in
// any letter case, blanks, tabs and line breaks between the words), or nothing when the
// clause is anything else.
std::optional<std::vector<Igualdade>> IgualdadesDaClausula(std::string_view clausula);

// The clause with each literal in place as a named parameter cast to the literal's type:
// "WHERE BRR_BARRA = CAST(:V1 AS VARCHAR(32) CHARACTER SET WIN1252) AND PRD_CODIGO =
// CAST(:V2 AS INTEGER)" (one line). A string's declared length is the first of 32, 128, 1024
// characters that holds it, so one prepared statement serves literals of many lengths.
// `conjunto`: the connection's character set.
std::string ClausulaComParametros(const std::vector<Igualdade>& igualdades,
                                  std::string_view conjunto);

} // namespace replicorda
