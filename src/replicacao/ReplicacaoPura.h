#pragma once
// The replication rules that need neither a database nor the service object: the table
// catalogue and the text of each table's server SELECT, the product-code rule, the columns
// that replication never writes, and the checks a deletion entry must pass. The service and
// the benchmark's floor both build their statements from here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace replicorda {

// One row of the table catalogue: the PDV table (and queue name) and the fixed lines of
// the server SELECT that reads its changed rows.
struct FonteReplicacao {
    const char* tabela;
    std::vector<const char*> linhas;
    bool comClausula; // the entry's clause follows as the last line
};

// The 21 replicated tables, in the order names are compared.
const std::vector<FonteReplicacao>& CatalogoReplicacao();

// The catalogue row of a queue table name (compared exactly, letter case and blanks
// included), or nullptr for a name outside the catalogue.
const FonteReplicacao* FonteDaTabela(std::string_view tabela);

// The server SELECT for an entry of the catalogued table `fonte`, each line ended by CR LF:
// the fixed lines, then the clause when the row takes it. For PRODUTOS, the call of
// PDV_PRODUTOS for branch `filial` and the entry's product code (none for a missing code
// or 0). Throws std::invalid_argument, naming the code, when a product code is there but
// is not a whole number.
std::string TextoConsultaFonte(const FonteReplicacao& fonte, const std::string& clausula,
                               std::int32_t filial);

// The product code text the PRODUTOS rule takes out of a clause: what follows
// "PRD_CODIGO = ", or without that marker what follows the eleventh character, trimmed of
// blanks and control characters.
std::string CodigoProduto(const std::string& clausula);

// Whether a product code text is a plain decimal 32-bit integer ("077" and "-5" are;
// "$1F", "1 2" and "2147483648" are not).
bool EhCodigoDecimal(std::string_view codigo);

// Columns that replication never writes (PAR_VERSAOIBPT, MD5, DATAHORA_ATUALIZACAO): the
// station keeps its own values. Names compared exactly.
bool NuncaEscrita(std::string_view coluna);

// Whether a queue table name is a plain identifier (a letter, then letters, digits, "_"
// and "$") or a double-quoted one (any text, a quote inside written twice).
bool EhIdentificador(std::string_view nome);

// Whether a table name, plain or quoted, is one of Firebird's own (RDB$, MON$, SEC$ in any
// letter case).
bool EhTabelaDoSistema(std::string_view nome);

// Whether a deletion clause, once blanks and SQL comments are set aside, begins with the
// keyword WHERE (in any letter case).
bool TemCondicao(std::string_view clausula);

} // namespace replicorda
