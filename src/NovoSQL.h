#pragma once
// Replication statements and their application to the PDV database (the rules and texts
// that need no database are in ReplicacaoPura.h).

#include "ReplicacaoPura.h"
#include "db/Consulta.h"

#include <string>

namespace replicorda {

// A text column of the queue entry (table, operation, clause) as the system uses it:
// without trailing blanks, which a CHAR column pads every value with.
std::string TextoDaFila(const db::CampoConsulta& campo);

// "UPDATE OR INSERT INTO T(A,B) VALUES (:A,:B)" over the PDV table's columns, leaving out
// PAR_VERSAOIBPT, MD5, DATAHORA_ATUALIZACAO and computed columns. Fails when the table
// cannot be read on the PDV database.
std::string MontaUpdateOrInsert(const std::string& tabela);

// The server SELECT (each line ended by CR LF) for a queue entry of a catalogued table,
// and the upsert into its PDV table made current (TTavReplicorda::Cache().Upsert()): SQL1
// loaded afresh, or during a batch the table's statement kept for the batch. For a name
// outside the catalogue the SELECT is empty and the current upsert is left as it was.
std::string MontaSQL(const std::string& tabela, const std::string& clausula);

// Brings the PDV rows of an update entry up to date from the server's first row, or
// deletes them when the server has none. Logs and returns false on failure.
bool AtualizaRegistro(const std::string& tabela, const std::string& clausula);

// Deletes the PDV rows of a deletion entry. Logs and returns false on failure, also when
// the table name is not an SQL identifier.
bool ApagaRegistro(const std::string& tabela, const std::string& clausula);

// Records the PDV product hash in the station's PARAMETROSECF row and commits TRPDV
// retaining.
void AtualizaMD5Produtos();

// Deletes an applied queue entry by its three key values (decimal texts) in TRServidor,
// without committing. A refused deletion is logged and gives false.
bool ApagaExporta(const std::string& codigoText, const std::string& filialText,
                  const std::string& caixaText);

} // namespace replicorda
