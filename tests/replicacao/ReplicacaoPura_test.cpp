/*
 * Checks the catalogue of replicated tables and the text rules around it, with no database
 * involved. FonteDaTabela finds the catalogue entry for a queue name, and TextoConsultaFonte turns
 * that entry, the queued clause and a number into the exact SELECT sent. PRODUTOS has its own
 * path: CodigoProduto cuts the code out of the clause, and a code that is not a decimal integer
 * makes the query text fail. The remaining cases cover columns that are not written and the checks
 * made on a deletion's table name and clause.
 */
#include "replicacao/ReplicacaoPura.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>

namespace replicorda {
namespace {

TEST(CatalogoTest, VinteEUmaTabelasSemRepetir) {
    std::set<std::string> nomes;
    for (const auto& fonte : CatalogoReplicacao()) {
        // The second member of insert's result is false when the name was already in the set, so a
        // repeated table is reported by name.
        EXPECT_TRUE(nomes.insert(fonte.tabela).second) << fonte.tabela;
        // Addresses are compared, not contents: the lookup must return the catalogue's own
        // element, which also means the catalogue has to keep its entries in one lasting place.
        EXPECT_EQ(FonteDaTabela(fonte.tabela), &fonte) << fonte.tabela;
    }
    EXPECT_EQ(nomes.size(), 21u);
    // Queue names are compared exactly.
    for (const char* nome : {"produtos", "PRODUTOS ", " BARRAS", "NAO_EXISTE", ""})
        EXPECT_EQ(FonteDaTabela(nome), nullptr) << nome;
}

// The texts are compared byte for byte, CRLF line ends included. The queue name need not be the
// table read: ICMS reads PDV010. PARAMETROS and FILIAIS drop the clause given, an empty clause
// still leaves its blank line, and the number 7 shows up only in the PRODUTOS call.
TEST(CatalogoTest, TextoDaConsultaDeCadaFonte) {
    struct {
        const char* tabela;
        const char* clausula;
        const char* select;
    } casos[] = {
        {"BARRAS", "WHERE BRR_BARRA = '789'",
         "SELECT BRR_BARRA, PRD_CODIGO FROM BARRAS\r\nWHERE BRR_BARRA = '789'\r\n"},
        {"PARAMETROS", "WHERE PAR_FILIAL = 7", "SELECT * FROM PDV_PARAMETROS\r\n"},
        {"FILIAIS", "WHERE FL_CODIGO = 2",
         "SELECT FL_CODIGO, FL_DESCRICAO,FL_INSC_EST,FL_INSCMUN, FL_CNPJ\r\nFROM FILIAIS\r\n"},
        {"ICMS", "WHERE ICM_CODIGO = 'F'", "SELECT * FROM PDV010\r\nWHERE ICM_CODIGO = 'F'\r\n"},
        {"DB_USUARIOS_", "",
         "SELECT DB_USUARIOS_.USUARIO, PASS, MASTER,GRUPO, OP_PESQUISAPADRAO,OP_NIVEL\r\n"
         "FROM DB_USUARIOS_\r\n"
         "LEFT OUTER JOIN NIVEL B ON DB_USUARIOS_.USUARIO = B.OP_USUARIO\r\n\r\n"},
        {"CLI_FOR", "WHERE CLI_CODIGO = 101",
         "SELECT CLI_CODIGO, CLI_RAZAO,CASE CHAR_LENGTH( CLI_CPF) WHEN 11 THEN CLI_CPF ELSE "
         "CLI_CNPJ END AS CLI_ID, CLI_DATA_NASCI,CLI_CATEGORIA,\r\n"
         "CLI_ENDERECO,CLI_BAIRRO,CLI_CIDADE, CID_NOME,CLI_TELEFONE, CID_UF AS "
         "CLI_UF,CLI_CEP,CLI_LIMITEATUAL,\r\n"
         "CLI_DESC_ESP,C.CAP_DTADM, CLI_AUTORIZA_PESSOA,CLI_VENCIMENTOPROGRAMADO,CLI_DATACORTE,"
         "CLI_DIABASE\r\n"
         "FROM CLI_FOR A\r\n"
         "LEFT OUTER JOIN CIDADES B ON A.CLI_CIDADE = B.CID_CODIGO\r\n"
         "LEFT OUTER JOIN ADMISSAO_ASSOCIADO C ON C.CAP_CLI = A.CLI_CODIGO AND CAP_DTDEM IS "
         "NULL\r\n"
         "WHERE CLI_CODIGO = 101\r\n"},
        {"PRODUTOS", "WHERE PRD_CODIGO = 512", "SELECT * FROM PDV_PRODUTOS(7\r\n,512)\r\n"},
    };
    for (const auto& c : casos) {
        const auto* fonte = FonteDaTabela(c.tabela);
        // Ends the test on an unknown name, since the pointer is dereferenced right after.
        ASSERT_NE(fonte, nullptr) << c.tabela;
        EXPECT_EQ(TextoConsultaFonte(*fonte, c.clausula, 7), c.select) << c.tabela;
    }
}

// The code is what follows the PRD_CODIGO marker, or else the clause from its twelfth character
// on, trimmed. Without blanks around the equals sign the marker is not found, so "WHERE
// PRD_CODIGO=512" yields "ODIGO=512" and is refused. "WHERE 1 = 1" has only eleven characters and
// yields an empty code.
TEST(CatalogoTest, RegraDoProduto) {
    const auto& produtos = *FonteDaTabela("PRODUTOS");
    // In one clause the literal is split after \x01 because a hexadecimal escape would otherwise
    // take the digits 77 as its own.
    struct {
        const char* clausula;
        const char* codigo;
        // A code of 0 and an empty code both leave the second argument out, so the line is just
        // the closing parenthesis. Other codes are copied as written, sign and leading zeros
        // included: 077 stays 077.
        const char* linha2; // nullptr: refused, naming the code
    } casos[] = {
        {"WHERE PRD_CODIGO = 512", "512", ",512)"},
        {"WHERE PRD_CODIGO = 0", "0", ")"},
        {"WHERE PRD_CODIGO =    77  \t", "77", ",77)"},
        {"WHERE PRD_CODIGO = \x01"
         "77\x1f",
         "77", ",77)"}, // control characters trimmed too
        {"WHERE PRD_CODIGO = 77 \r\n", "77", ",77)"},
        {"WHERE PRD_CODIGO = 077", "077", ",077)"},
        {"WHERE PRD_CODIGO = -5", "-5", ",-5)"},
        {"WHERE PRD_CODIGO = +5", "+5", ",+5)"},
        {"WHERE PRD_CODIGO = 2147483647", "2147483647", ",2147483647)"},
        {"WHERE PRD_CODIGO = -2147483648", "-2147483648", ",-2147483648)"},
        {"WHERE 1 = 1", "", ")"},
        {"WHERE X = 1 AND PRD_CODIGO = 9", "9", ",9)"},
        {"WHERE ID = 12345", "12345", ",12345)"}, // no marker: from the twelfth character
        {"WHERE ID =", "", ")"},
        {"", "", ")"},
        {"WHERE PRD_CODIGO = ABC", "ABC", nullptr},
        {"WHERE PRD_CODIGO=512", "ODIGO=512", nullptr},
        {"WHERE PRD_CODIGO = 5 AND X = 1", "5 AND X = 1", nullptr},
        {"WHERE PRD_CODIGO = 512 AND PRD_ATIVO = 1", "512 AND PRD_ATIVO = 1", nullptr},
        {"WHERE PRD_CODIGO = 99999999999", "99999999999", nullptr},
        {"WHERE PRD_CODIGO = 2147483648", "2147483648", nullptr},
        {"WHERE PRD_CODIGO = -2147483649", "-2147483649", nullptr},
        {"WHERE PRD_CODIGO = $1F", "$1F", nullptr},
        {"WHERE PRD_CODIGO = 0x1F", "0x1F", nullptr},
        {"WHERE PRD_CODIGO = 1 2", "1 2", nullptr},
        {"WHERE PRD_CODIGO = -", "-", nullptr},
        {"WHERE PRD_CODIGO = +-1", "+-1", nullptr},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(CodigoProduto(c.clausula), c.codigo) << c.clausula;
        // An empty code is the one case where the query is built although the code is not a
        // decimal number, hence the extra test of its first character.
        EXPECT_EQ(EhCodigoDecimal(c.codigo), c.linha2 != nullptr && *c.codigo) << c.codigo;
        if (c.linha2) {
            EXPECT_EQ(TextoConsultaFonte(produtos, c.clausula, 1),
                      std::string("SELECT * FROM PDV_PRODUTOS(1\r\n") + c.linha2 + "\r\n")
                << c.clausula;
            continue;
        }
        // Reaching the line after the call means the clause was accepted, which is recorded as a
        // failure without ending the loop.
        try {
            TextoConsultaFonte(produtos, c.clausula, 1);
            ADD_FAILURE() << c.clausula << " was read";
        } catch (const std::invalid_argument& e) {
            // The quotes are part of the search, so the message must hold the whole code and
            // nothing more between them; a longer or shortened code would not match.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + c.codigo + "'"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(CatalogoTest, ColunasQueNuncaSeEscrevem) {
    // Names must match exactly: a lower-case letter, a trailing blank or a longer name that starts
    // the same is not on the list.
    const std::pair<const char*, bool> casos[] = {
        {"PAR_VERSAOIBPT", true}, {"MD5", true},   {"DATAHORA_ATUALIZACAO", true},
        {"md5", false},           {"MD5 ", false}, {"MD5_PRODUTOS", false},
        {"PRD_CODIGO", false},    {"", false},
    };
    for (auto [coluna, nunca] : casos)
        EXPECT_EQ(NuncaEscrita(coluna), nunca) << coluna;
}

// What a deletion entry must be before DELETE FROM is sent: a table name that is an
// identifier and not Firebird's own, and a clause that starts with WHERE.
TEST(CatalogoTest, VerificacoesDaExclusao) {
    // A plain name starts with a letter and goes on with letters, digits, $ or _. A quoted name
    // may hold a blank, but a quote inside it must be doubled: "a""b" passes and "a"b" does not.
    const std::pair<const char*, bool> identificadores[] = {
        {"BARRAS", true},     {"A$1_", true},      {"x", true},         {"\"a b\"", true},
        {"\"a\"\"b\"", true}, {"\"a\"\"\"", true}, {"", false},         {"_X", false},
        {"1A", false},        {"A B", false},      {"A;DROP", false},   {"\"\"", false},
        {"\"a\"b\"", false},  {"\"a", false},      {"BARRAS--", false}, {"ção", false},
    };
    for (auto [nome, ok] : identificadores)
        EXPECT_EQ(EhIdentificador(nome), ok) << nome;

    // The $ belongs to the prefix, so RDB and RDBX are ordinary names. Letter case and surrounding
    // quotes make no difference to a system name.
    const std::pair<const char*, bool> doSistema[] = {
        {"RDB$RELATIONS", true}, {"rdb$x", true},   {"\"MON$ATTACHMENTS\"", true},
        {"SEC$USERS", true},     {"Mon$", true},    {"RDB", false},
        {"RDBX", false},         {"BARRAS", false}, {"\"RDB\"", false},
    };
    for (auto [nome, sistema] : doSistema)
        EXPECT_EQ(EhTabelaDoSistema(nome), sistema) << nome;

    // Blanks and comments before the keyword are skipped, but a WHERE inside a comment does not
    // count. The word must also end there: a parenthesis may follow directly, while a letter, $ or
    // _ makes it another word. What comes after is not examined, so WHERE alone passes.
    const std::pair<const char*, bool> clausulas[] = {
        {"WHERE 1 = 1", true},    {"  where x = 1", true},
        {"\r\n\tWhErE x", true},  {"-- c\nWHERE x = 1", true},
        {"/* c */WHERE x", true}, {"WHERE", true},
        {"WHERE(X = 1)", true},   {"", false},
        {"   ", false},           {"-- WHERE 1 = 1", false},
        {"/* WHERE", false},      {"ORDER BY 1", false},
        {"WHEREAS", false},       {"WHERE$", false},
        {"WHERE_1", false},       {"1 = 1 WHERE", false},
    };
    for (auto [clausula, ok] : clausulas)
        EXPECT_EQ(TemCondicao(clausula), ok) << clausula;
}

} // namespace
} // namespace replicorda
