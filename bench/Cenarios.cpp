/*
 * Writes the SQL scripts that fill a benchmark database and load its replication queue. Each
 * script is one EXECUTE BLOCK, so the loops run inside the server and only the text is built here.
 * ScriptCatalogo creates the rows, and ScriptFila then adds queue entries whose WHERE clauses are
 * computed from the entry number, so the same arguments give the same clauses on each run. The mix
 * and its four single kinds share a cycle of 20 written out in ScriptFila; the other kinds go
 * through a slot list in ScriptSlots. FalhasNaFila tells the caller how many entries to expect
 * left over.
 */
#include "Cenarios.h"

#include <sstream>
#include <vector>

namespace replicorda::bench {
namespace {

// These sizes bound both the rows ScriptCatalogo inserts and the MOD in the queue's clauses, which
// keeps the two in step: products get codes 1001 to 2000 and clients 101 to 2100.
constexpr int Produtos = 1000;
constexpr int Barras = 20000;
constexpr int Clientes = 2000;

// The entry's kind as a number of the mix's cycle of 20 (the value of R below).
int RestoDe(Tipo tipo) {
    // Each value is the first R of its branch in ScriptFila: below 13 is a bar code, 13 to 15 a
    // product, 16 to 18 a client, 19 a deletion. Moving a limit there means changing the number
    // here.
    switch (tipo) {
    case Tipo::Barras:
        return 0;
    case Tipo::Produtos:
        return 13;
    case Tipo::Clientes:
        return 16;
    case Tipo::Exclusoes:
        return 19;
    case Tipo::Mistura:
    case Tipo::Outras:
    case Tipo::Falhas:
    case Tipo::Completa:
        break;
    }
    // ScriptFila reads a negative value as "no fixed kind" and lets R follow the entry number.
    return -1;
}

} // namespace

// The labels are for reports and differ from the command line's words: --queue=mixed appears as
// "catalogue mix". They are literals, so the returned views stay valid for the whole run.
std::string_view NomeTipo(Tipo tipo) {
    switch (tipo) {
    case Tipo::Mistura:
        return "mix";
    case Tipo::Barras:
        return "BARRAS";
    case Tipo::Produtos:
        return "PRODUTOS";
    case Tipo::Clientes:
        return "CLI_FOR";
    case Tipo::Exclusoes:
        return "deletion";
    case Tipo::Outras:
        return "other tables";
    case Tipo::Falhas:
        return "failing";
    case Tipo::Completa:
        return "catalogue mix";
    }
    return "";
}

// Bench and ContaIdasVoltas throw when the entries left after a cycle differ from this count, so
// it has to change together with the failing entries of ScriptSlots. A catalogue queue of 1500
// gives 1 * 2 + 1 = 3: entries 499, 999 and 1499.
int FalhasNaFila(int entradas, Tipo tipo) {
    if (tipo == Tipo::Falhas)
        return entradas;
    if (tipo != Tipo::Completa)
        return 0;
    // Entries 499 and 999 of every thousand fail (see Slots below).
    return entradas / 1000 * 2 + (entradas % 1000 >= 499 ? 1 : 0);
}

// The terminator becomes ^ because the block's body is full of semicolons, and it is set back at
// the end because Bench appends the queue's script directly to this one. Bar codes are spread
// evenly, 20 to a product: number 1 belongs to product 1002 and number 1000 to product 1001.
std::string ScriptCatalogo() {
    std::ostringstream s;
    s << "SET TERM ^ ;\n"
         "EXECUTE BLOCK AS\n"
         "DECLARE I INTEGER;\n"
         "BEGIN\n"
         "  I = 1;\n"
         "  WHILE (I <= "
      << Produtos
      << ") DO BEGIN\n"
         "    INSERT INTO PRODUTOS (PRD_CODIGO, PRD_DESCRICAO, PRD_UNIDADE, PRD_PRECO, PRD_CUSTO,\n"
         "      PRD_ATIVO, PRD_CADASTRO, PRD_ALTERACAO, PRD_OBS, TAB_CODIGO)\n"
         "    VALUES (1000 + :I, 'Produto ' || :I || ' Calçado Açaí', 'PAR', 10 + MOD(:I, 500),\n"
         "      5 + MOD(:I, 300) / 7.0, 'S', DATE '2025-01-01' + MOD(:I, 365),\n"
         "      TIMESTAMP '2026-12-01 08:00:00' + MOD(:I, 60),\n"
         "      IIF(MOD(:I, 4) = 0, 'Observação do produto ' || :I, NULL), 'T18');\n"
         "    INSERT INTO SALDOS VALUES (1000 + :I, 1, MOD(:I, 97));\n"
         "    I = I + 1;\n"
         "  END\n"
         "  I = 1;\n"
         "  WHILE (I <= "
      << Barras << ") DO BEGIN\n"
      << "    INSERT INTO BARRAS VALUES ('2' || LPAD(:I, 12, '0'), 1001 + MOD(:I, " << Produtos
      << "));\n"
         "    I = I + 1;\n"
         "  END\n"
         "  I = 1;\n"
         "  WHILE (I <= "
      << Clientes
      << ") DO BEGIN\n"
         "    INSERT INTO CLI_FOR VALUES (100 + :I, 'Cliente ' || :I || ' D''Ávila',\n"
         "      IIF(MOD(:I, 2) = 0, LPAD(:I, 11, '0'), NULL),\n"
         "      IIF(MOD(:I, 2) = 1, LPAD(:I, 14, '0'), NULL), DATE '1970-01-01' + :I, 1,\n"
         "      'Rua das Acácias, ' || :I, 'Centro', IIF(MOD(:I, 2) = 0, 4205407, 3550308),\n"
         "      '(48) 3222-1111', '88010-000', 1500, 5, NULL, 'N', 10, 5);\n"
         "    IF (MOD(:I, 2) = 0) THEN\n"
         "      INSERT INTO ADMISSAO_ASSOCIADO VALUES (100 + :I, 100 + :I, DATE '2020-03-01', "
         "NULL);\n"
         "    I = I + 1;\n"
         "  END\n"
         "END^\n"
         "SET TERM ; ^\n";
    return s.str();
}

namespace {

// One queue entry of a kind: table, operation and the PSQL expression of its clause (I is
// the entry's number).
struct Entrada {
    std::string tabela, operacao, clausula;
};

// Returns a PSQL expression, not a finished clause: the server evaluates it for each entry, and
// the doubled quotes become the quotes around the bar code. With ":I * 7919", entry 3 gives 23757,
// MOD 20000 is 3757, plus 1 is 3758, hence bar code 2000000003758.
std::string Barra(const std::string& numero) {
    return "'WHERE BRR_BARRA = ''2' || LPAD(MOD(" + numero + ", " + std::to_string(Barras) +
           ") + 1, 12, '0') || ''''";
}

const Entrada AtualizaBarra{"BARRAS", "I", Barra(":I * 7919")};
// 31 shares no factor with 1000, so any 1000 consecutive entry numbers give 1000 different
// products; entry 1 names product 1032.
const Entrada AtualizaProduto{"PRODUTOS", "M",
                              "'WHERE PRD_CODIGO = ' || (1001 + MOD(:I * 31, " +
                                  std::to_string(Produtos) + "))"};
// The column is qualified with A, so the clause fits only a statement that gives the table that
// alias.
const Entrada AtualizaCliente{"CLI_FOR", "I",
                              "'WHERE A.CLI_CODIGO = ' || (101 + MOD(:I * 17, " +
                                  std::to_string(Clientes) + "))"};
const Entrada ApagaBarra{"BARRAS", "D", Barra("(:I - 7) * 7919")};
const Entrada ApagaSaldo{"SALDOS", "D",
                         "'WHERE PRD_CODIGO = ' || (1001 + MOD((:I - 5) * 13, " +
                             std::to_string(Produtos) + ")) || ' AND SLD_FILIAL = 1'"};

// The catalogue's 18 other tables, each entry naming a row the server holds, as the back
// office writes them.
const std::vector<Entrada>& OutrasTabelas() {
    // Only the SALDOS clause varies with I, and its rows come from ScriptCatalogo: entry 11 names
    // product 1144. The others name fixed rows that ScriptCatalogo does not insert, so the
    // database must already hold them.
    static const std::vector<Entrada> outras = {
        {"PLANOSOPERADORA", "I", "'WHERE PLA_CODIGO = 1'"},
        {"BANCOS", "I", "'WHERE BAN_CODIGO = 341'"},
        {"COR", "I", "'WHERE COR_CODIGO = 1'"},
        {"TAMANHOS", "I", "'WHERE TAM_CODIGO = 40'"},
        {"COND_PGTO", "I", "'WHERE CPG_CODIGO = 1'"},
        {"SERIAMENTO", "I", "'WHERE PRD_CODIGO = 512 AND SER_SERIE = ''SN-0001'''"},
        {"PRECOPLANO", "I", "'WHERE PRD_CODIGO = 512 AND PLA_CODIGO = 1'"},
        {"HISTORICOS", "I", "'WHERE HIS_CODIGO = 1'"},
        {"VENDEDORES", "I", "'WHERE VEN_CODIGO = 1'"},
        {"SUBGRUPO", "I", "'WHERE GRU_CODIGO = 1 AND SGR_CODIGO = 1'"},
        {"TIPOOPERACAO", "I", "'WHERE TP_CODIGO = 1'"},
        {"SALDOS", "I",
         "'WHERE PRD_CODIGO = ' || (1001 + MOD(:I * 13, " + std::to_string(Produtos) +
             ")) || ' AND SLD_FILIAL = 1'"},
        {"DB_USUARIOS_", "I", "'WHERE USUARIO = ''CAIXA'''"},
        {"PARAMETROS", "M", "'WHERE 1 = 1'"},
        {"FILIAIS", "I", "'WHERE FL_CODIGO = 1'"},
        {"ICMS", "I", "'WHERE ICM_CODIGO = ''T18'''"},
        {"TABELAICMS", "I", "'WHERE TAB_CODIGO = ''T18'''"},
        {"LOTES", "I", "'WHERE PRD_CODIGO = 512 AND SLD_FILIAL = 1 AND LO_LOTE = ''L2026-01'''"},
    };
    return outras;
}

// The bad names sit inside the clause or table text, so the queue script itself inserts these
// entries normally; the failure comes when a program acts on them.
const Entrada FalhaColuna{"BARRAS", "I", "'WHERE BRR_INEXISTENTE = 1'"};
const Entrada FalhaTabela{"TABELA_NOVA", "I", "'WHERE TN_CODIGO = 1'"};

// The entries of a kind's cycle (entry I takes slot MOD(I, size)); the catalogue queue's
// last slot is a bar-code update except in entries 499 and 999 of every thousand, which fail.
std::vector<Entrada> Slots(Tipo tipo) {
    switch (tipo) {
    case Tipo::Outras:
        return OutrasTabelas();
    case Tipo::Falhas:
        return {FalhaColuna, FalhaTabela};
    case Tipo::Completa: {
        // The parts add up to 50 slots (15 + 8 + 4 + 18 + 3 + 1 + 1). Both 499 and 999 leave 49
        // when divided by 50, so the failing entries take the place of a bar-code update; another
        // total would make them displace other kinds.
        std::vector<Entrada> s(15, AtualizaBarra);
        s.insert(s.end(), 8, AtualizaProduto);
        s.insert(s.end(), 4, AtualizaCliente);
        s.insert(s.end(), OutrasTabelas().begin(), OutrasTabelas().end());
        s.insert(s.end(), 3, ApagaBarra);
        s.push_back(ApagaSaldo);
        s.push_back(AtualizaBarra); // slot 49
        return s;
    }
    // ScriptFila never sends these kinds here; an empty list would make ScriptSlots write MOD(I,
    // 0).
    default:
        return {};
    }
}

// registro carries the first three values and must end with a comma. Table and operation are
// quoted here, but the clause goes in bare because it is an expression for the server to evaluate.
std::string Insercao(const std::string& registro, const Entrada& e) {
    return "INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA, "
           "EXP_OPERACAO, EXP_CONTEUDO) VALUES (" +
           registro + "'" + e.tabela + "', '" + e.operacao + "', " + e.clausula + ");\n";
}

std::string ScriptSlots(int entradas, int caixa, Tipo tipo) {
    const auto slots = Slots(tipo);
    const std::string registro = "GEN_ID(GEN_EXPORTAPAF, 1), 1, " + std::to_string(caixa) + ", ";
    std::ostringstream s;
    // Entries count from 1, so slot 0 is first used by the entry whose number equals the slot
    // count. With zero entries the loop body never runs.
    s << "SET TERM ^ ;\nEXECUTE BLOCK AS\nDECLARE I INTEGER; DECLARE R INTEGER;\nBEGIN\n"
         "  I = 1;\n  WHILE (I <= "
      << entradas << ") DO BEGIN\n    R = MOD(I, " << slots.size() << ");\n";
    // The failing numbers are tested before the slots, or slot 49 would claim them. The trailing
    // ELSE joins the first slot's IF, which is written without one of its own.
    if (tipo == Tipo::Completa)
        s << "    IF (MOD(I, 1000) = 499) THEN " << Insercao(registro, FalhaColuna)
          << "    ELSE IF (MOD(I, 1000) = 999) THEN " << Insercao(registro, FalhaTabela)
          << "    ELSE ";
    for (std::size_t r = 0; r < slots.size(); ++r)
        s << (r == 0 ? "" : "    ELSE ") << "IF (R = " << r << ") THEN "
          << Insercao(registro, slots[r]);
    s << "    I = I + 1;\n  END\nEND^\nSET TERM ; ^\n";
    return s.str();
}

} // namespace

std::string ScriptFila(int entradas, int caixa, Tipo tipo) {
    // These kinds must leave before RestoDe is asked, since its -1 for them would produce the
    // ordinary mix.
    if (tipo == Tipo::Outras || tipo == Tipo::Falhas || tipo == Tipo::Completa)
        return ScriptSlots(entradas, caixa, tipo);
    // A single kind writes a constant R, sending every entry down one branch. The mix writes
    // MOD(I, 20): 13 bar codes, 3 products, 3 clients and 1 deletion in each 20. Entry 19 deletes
    // the bar code entry 12 updated, as both compute 12 * 7919 and reach number 15029.
    const int resto = RestoDe(tipo);
    const std::string registro = "GEN_ID(GEN_EXPORTAPAF, 1), 1, " + std::to_string(caixa) + ", ";
    std::ostringstream s;
    s << "SET TERM ^ ;\n"
         "EXECUTE BLOCK AS\n"
         "DECLARE I INTEGER; DECLARE R INTEGER;\n"
         "BEGIN\n"
         "  I = 1;\n"
         "  WHILE (I <= "
      << entradas << ") DO BEGIN\n"
      << "    R = " << (resto < 0 ? std::string("MOD(I, 20)") : std::to_string(resto)) << ";\n"
      << "    IF (R < 13) THEN\n"
         "      INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA,\n"
         "        EXP_OPERACAO, EXP_CONTEUDO) VALUES ("
      << registro
      << "'BARRAS',\n"
         "        'I', 'WHERE BRR_BARRA = ''2' || LPAD(MOD(:I * 7919, "
      << Barras
      << ") + 1, 12, '0') || '''');\n"
         "    ELSE IF (R < 16) THEN\n"
         "      INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA,\n"
         "        EXP_OPERACAO, EXP_CONTEUDO) VALUES ("
      << registro
      << "'PRODUTOS',\n"
         "        'M', 'WHERE PRD_CODIGO = ' || (1001 + MOD(:I * 31, "
      << Produtos
      << ")));\n"
         "    ELSE IF (R < 19) THEN\n"
         "      INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA,\n"
         "        EXP_OPERACAO, EXP_CONTEUDO) VALUES ("
      << registro
      << "'CLI_FOR',\n"
         "        'I', 'WHERE A.CLI_CODIGO = ' || (101 + MOD(:I * 17, "
      << Clientes
      << ")));\n"
         "    ELSE\n"
         "      INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA,\n"
         "        EXP_OPERACAO, EXP_CONTEUDO) VALUES ("
      << registro
      << "'BARRAS',\n"
         "        'D', 'WHERE BRR_BARRA = ''2' || LPAD(MOD((:I - 7) * 7919, "
      << Barras
      << ") + 1, 12, '0') || '''');\n"
         "    I = I + 1;\n"
         "  END\n"
         "END^\n"
         "SET TERM ; ^\n";
    return s.str();
}

} // namespace replicorda::bench
