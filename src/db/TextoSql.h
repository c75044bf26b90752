#pragma once
// Named parameters in statement texts: ":NAME" outside quoted literals, quoted
// identifiers and comments. The server only knows "?", so the text is rewritten.

#include <string>
#include <string_view>
#include <vector>

namespace replicorda::db {

struct TextoPreparado {
    std::string sql;                // the text with "?" in place of each ":NAME"
    std::vector<std::string> nomes; // the names, in order of appearance
};

// Fails (ErroBanco) on a "?" or a ":" not followed by a name outside literals and
// comments, and on a literal, quoted identifier or comment that is not closed.
TextoPreparado PreparaParametros(const std::string& sql);

// A text as an SQL string literal: between single quotes, each single quote inside it
// written twice ("O'Brien" gives 'O''Brien').
std::string LiteralSql(std::string_view texto);

} // namespace replicorda::db
