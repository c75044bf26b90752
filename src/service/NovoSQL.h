#pragma once
// Replication statements and their application to the PDV database (the rules and texts
// that need no database are in ReplicacaoPura.h), and the walk over the register's queue
// that the cycle's batch and the dry run share. Every routine works on the context it is
// given: its databases, cache, logs and collector.

#include "db/Consulta.h"
#include "replicacao/ReplicacaoPura.h"
#include "service/ContextoCiclo.h"

#include <cstdint>
#include <optional>
#include <string>

namespace replicorda {

// A text column of the queue entry (table, operation, clause) as the system uses it:
// without trailing blanks, which a CHAR column pads every value with.
std::string TextoDaFila(const db::CampoConsulta& campo);

// "UPDATE OR INSERT INTO T(A,B) VALUES (:A,:B)" over the PDV table's columns, leaving out
// PAR_VERSAOIBPT, MD5, DATAHORA_ATUALIZACAO and computed columns. Fails when the table
// cannot be read on the PDV database.
std::string MontaUpdateOrInsert(ContextoCiclo& contexto, const std::string& tabela);

// The server SELECT (each line ended by CR LF) for a queue entry of a catalogued table,
// and the upsert into its PDV table made current (the context's cache's Upsert()): SQL1
// loaded afresh, or during a batch the table's statement kept for the batch. For a name
// outside the catalogue the SELECT is empty and the current upsert is left as it was.
std::string MontaSQL(ContextoCiclo& contexto, const std::string& tabela,
                     const std::string& clausula);

// Brings the PDV rows of an update entry up to date from the server's first row, or
// deletes them when the server has none. Logs and returns false on failure.
bool AtualizaRegistro(ContextoCiclo& contexto, const std::string& tabela,
                      const std::string& clausula);

// Deletes the PDV rows of a deletion entry. Logs and returns false on failure, also when
// the table name is not an SQL identifier.
bool ApagaRegistro(ContextoCiclo& contexto, const std::string& tabela, const std::string& clausula);

// Records the PDV product hash in the station's PARAMETROSECF row and commits TRPDV
// retaining.
void AtualizaMD5Produtos(ContextoCiclo& contexto);

// Deletes an applied queue entry by its three key values (decimal texts) in TRServidor,
// without committing. A refused deletion is logged and gives false.
bool ApagaExporta(ContextoCiclo& contexto, const std::string& codigoText,
                  const std::string& filialText, const std::string& caixaText);
// ApagaExporta's deletion alone: a refusal propagates with the server's text, nothing is
// logged.
void ExecutaApagaExporta(ContextoCiclo& contexto, const std::string& codigoText,
                         const std::string& filialText, const std::string& caixaText);
// The activity line of a deleted queue entry.
std::string LinhaApagaExporta(const std::string& codigoText, const std::string& filialText,
                              const std::string& caixaText);
// The error entry's detail of a refused queue deletion.
inline constexpr const char* DetalheApagaExporta = "Apagando Exporta Paf";

// The register's pending entries on the server (the context's register and branch),
// counted through QGenServidor.
std::int32_t ContaPendentes(ContextoCiclo& contexto, const std::string& caixaText);

// One queue entry as QDadosExportacao reads it, its texts without trailing blanks.
struct EntradaExportacao {
    std::int32_t codigo = 0;
    std::int32_t filial = 0;
    std::int32_t caixa = 0;
    std::string tabela;
    std::string operacao;
    std::string conteudo;
};

// What an entry's operation letter asks for: "D" deletes the PDV rows; any other letter
// brings them up to date from the server.
enum class OperacaoEntrada { Apaga, Atualiza };
OperacaoEntrada OperacaoDaEntrada(const std::string& letra);

// Applies an entry to the PDV database by its operation (ApagaRegistro or
// AtualizaRegistro); whether it applied.
bool AplicaEntrada(ContextoCiclo& contexto, const EntradaExportacao& entrada);

// What a walk over the queue does besides applying each entry.
class PoliticaEntradas {
public:
    virtual ~PoliticaEntradas() = default;
    // Asked before each entry is read: false ends the walk, the entry stays unread.
    virtual bool Continua() = 0;
    // After the entry was applied (or failed), while its failure is still the collector's:
    // whether it counts as done for the status record; nothing when the policy decides it
    // later itself (it then starts and ends the entry in the collector again, under an
    // EntradaFila of its own).
    virtual std::optional<bool> Conclui(const EntradaExportacao& entrada, bool aplicada) = 0;
    // After the collector closed the entry, before the queue moves on.
    virtual void Depois(const EntradaExportacao& entrada, bool aplicada) = 0;
};

// Opens QDadosExportacao on the context's register and branch, in queue order.
void AbreFila(ContextoCiclo& contexto);
// From the entry QDadosExportacao stands on, entry by entry until the queue's end or until
// the policy stops: the collector starts the entry, the conflict mark is cleared, the
// error log counts the failures as the entry's while AplicaEntrada applies it and the
// policy concludes it, then the queue moves on. A failure propagates, the entry unfinished.
void PercorreFila(ContextoCiclo& contexto, PoliticaEntradas& politica);

} // namespace replicorda
