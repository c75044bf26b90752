/*
 * Rewrites named parameters into the "?" marks the server takes, in one pass from left to right.
 * Each round of the loop looks at the character at `i`, consumes one whole piece (literal,
 * comment, parameter or plain text) and leaves `i` just after it. Quoted text and comments are
 * copied unchanged, so a ":" or "?" inside them is never taken for a parameter.
 */
#include "db/TextoSql.h"

#include "db/ErroBanco.h"

namespace replicorda::db {
namespace {

bool InicioNome(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool ParteNome(char c) {
    return InicioNome(c) || (c >= '0' && c <= '9') || c == '$';
}
// A character that may start a literal, a quoted identifier, a comment or a parameter.
bool Especial(char c) {
    return c == '\'' || c == '"' || c == '-' || c == '/' || c == ':' || c == '?';
}

} // namespace

std::string LiteralSql(std::string_view texto) {
    std::string r = "'";
    for (char c : texto) {
        if (c == '\'')
            r += '\'';
        r += c;
    }
    return r + "'";
}

TextoPreparado PreparaParametros(const std::string& sql) {
    TextoPreparado r;
    r.sql.reserve(sql.size());
    const std::size_t n = sql.size();
    for (std::size_t i = 0; i < n;) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            // In 'a''b' the search stops at position 2, sees the same quote at 3, goes on from 4
            // and ends at 5.
            auto fim = sql.find(c, i + 1);
            // A doubled quote inside a literal is part of it.
            while (fim != std::string::npos && fim + 1 < n && sql[fim + 1] == c)
                fim = sql.find(c, fim + 2);
            if (fim == std::string::npos)
                throw ErroBanco(std::string("Unterminated ") +
                                (c == '\'' ? "string literal" : "quoted identifier") +
                                " in the statement text");
            r.sql.append(sql, i, fim + 1 - i);
            i = fim + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            auto fim = sql.find('\n', i);
            // The line break stays for the next round; a comment on the last line ends with the
            // text.
            fim = fim == std::string::npos ? n : fim;
            r.sql.append(sql, i, fim - i);
            i = fim;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            auto fim = sql.find("*/", i + 2);
            if (fim == std::string::npos)
                throw ErroBanco("Unterminated comment in the statement text");
            r.sql.append(sql, i, fim + 2 - i);
            i = fim + 2;
        } else if (c == ':') {
            std::size_t j = i + 1;
            if (j >= n || !InicioNome(sql[j]))
                throw ErroBanco("A ':' not followed by a parameter name in the statement text");
            while (j < n && ParteNome(sql[j]))
                ++j;
            // A repeated name is added again, which keeps names and marks paired by position: "A =
            // :X OR B = :X" gives two marks and the names X, X.
            r.nomes.push_back(sql.substr(i + 1, j - i - 1));
            r.sql += '?';
            i = j;
        } else if (c == '?') {
            throw ErroBanco("Unnamed parameter '?' in the statement text");
        } else {
            // Plain text up to the next character that may start something else.
            std::size_t fim = i + 1;
            // The character at `i` was taken untested, so a lone "-" or "/" passes as plain text
            // and the loop still advances.
            while (fim < n && !Especial(sql[fim]))
                ++fim;
            r.sql.append(sql, i, fim - i);
            i = fim;
        }
    }
    return r;
}

} // namespace replicorda::db
