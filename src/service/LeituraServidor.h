#pragma once
// The server read of an update entry. In a batch, an entry whose clause is a conjunction of
// `column = literal` (ClausulaIgualdades.h) of a catalogued table that takes the clause is
// read through the batch's statement for its table and clause shape, prepared once, its
// literals bound as parameters of their own types; both forms select the same rows in the
// same order. Everything else, outside a batch, a shape the server will not prepare, and an
// execution of the prepared form that fails, goes through QueryDados with the clause as
// written, so every failure the entry logs is the one the written clause gives.

#include "db/Consulta.h"
#include "replicacao/ClausulaIgualdades.h"
#include "service/ContextoCiclo.h"

#include <string>

namespace replicorda {

// Runs the read of an update entry of `tabela` with `clausula`, whose written form is
// `select` (MontaSQL's text), and returns the query standing on its first row (at its end
// when the server has none). The previous read is closed first. A failure of the written
// form propagates.
db::Consulta& AbreLeituraServidor(ContextoCiclo& contexto, const std::string& tabela,
                                  const std::string& clausula, const std::string& select);

// The value bound for a literal: an integer as such, a decimal as its digits with their
// scale, a string as text in the connection's character set; the cast in the statement then
// gives it the literal's exact type.
db::Valor ValorDoLiteral(const Igualdade& igualdade);

} // namespace replicorda
