/*
 * Turns a queued table name and clause into the text of a server SELECT, and checks the parts of a
 * deletion before they become SQL. A read starts with FonteDaTabela, whose row goes to
 * TextoConsultaFonte; that joins the row's fixed lines and then adds the clause or, for PRODUTOS,
 * a code that CodigoProduto cuts out and EhCodigoDecimal approves. The deletion checks don't call
 * one another and only answer yes or no, so a caller has to combine them and act on a refusal. The
 * only shared state is the constant catalogue.
 */
#include "replicacao/ReplicacaoPura.h"

#include "texto/Texto.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace replicorda {
namespace {

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can be.
// TemCondicao uses this to tell where a keyword ends.
bool EhDeIdentificador(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

} // namespace

// Built on the first call and then left unchanged, so references and pointers into it hold until
// the program ends. Each string becomes a line of its own, so a statement may be split between two
// strings only where a line break is harmless, and the comma between columns must stand on exactly
// one side of the split. PRODUTOS has no lines because TextoConsultaFonte writes its whole text.
// The queue name need not be the relation read: PARAMETROS reads PDV_PARAMETROS and ICMS reads
// PDV010.
const std::vector<FonteReplicacao>& CatalogoReplicacao() {
    static const std::vector<FonteReplicacao> catalogo = {
        {"PRODUTOS", {}, false},
        {"BARRAS", {"SELECT BRR_BARRA, PRD_CODIGO FROM BARRAS"}, true},
        {"CLI_FOR",
         {"SELECT CLI_CODIGO, CLI_RAZAO,CASE CHAR_LENGTH( CLI_CPF) WHEN 11 THEN CLI_CPF ELSE "
          "CLI_CNPJ END AS CLI_ID, CLI_DATA_NASCI,CLI_CATEGORIA,",
          "CLI_ENDERECO,CLI_BAIRRO,CLI_CIDADE, CID_NOME,CLI_TELEFONE, CID_UF AS "
          "CLI_UF,CLI_CEP,CLI_LIMITEATUAL,",
          "CLI_DESC_ESP,C.CAP_DTADM, "
          "CLI_AUTORIZA_PESSOA,CLI_VENCIMENTOPROGRAMADO,CLI_DATACORTE,CLI_DIABASE",
          "FROM CLI_FOR A", "LEFT OUTER JOIN CIDADES B ON A.CLI_CIDADE = B.CID_CODIGO",
          "LEFT OUTER JOIN ADMISSAO_ASSOCIADO C ON C.CAP_CLI = A.CLI_CODIGO AND CAP_DTDEM IS "
          "NULL"},
         true},
        {"PLANOSOPERADORA",
         {"SELECT PLA_CODIGO,PLA_DESCRICAO,PLA_ATIVO,PLA_TIPO",
          ",PLA_VLRSERVICOVENDA,PLA_VLRSERVICOTROCA,PLA_VALOREDITAVEL", "FROM PLANOSOPERADORA"},
         true},
        {"BANCOS", {"SELECT BAN_CODIGO, BAN_RAZAO FROM BANCOS"}, true},
        {"COR", {"SELECT COR_CODIGO, COR_DESCRICAO, COR_LEGENDA FROM COR"}, true},
        {"TAMANHOS", {"SELECT TAM_CODIGO, TAM_TAMANHO FROM TAMANHOS"}, true},
        {"COND_PGTO",
         {"SELECT CPG_CODIGO,CPG_DESCRICAO,CPG_PRIMEIROVENCTO,CPG_QTPARCELAS",
          ",CPG_INTERVALO,CPG_PEDEENTRADA,CPG_ACRESCIMO,CPG_DESCONTO,CPG_OPCAO FROM COND_PGTO"},
         true},
        {"SERIAMENTO",
         {"SELECT PRD_CODIGO, SER_SERIE, SER_ESTADO, SER_FILIAL", "FROM SERIAMENTO"},
         true},
        {"PRECOPLANO", {"SELECT PRD_CODIGO, PLA_CODIGO, PP_PRECO", "FROM PRECOPLANO"}, true},
        {"HISTORICOS", {"SELECT HIS_CODIGO, HIS_DESCRICAO, HIS_ATIVO", "FROM HISTORICOS"}, true},
        {"VENDEDORES",
         {"SELECT VEN_CODIGO, VEN_NOME, VEN_COMISSAO, VEN_COMISSAOVISTA",
          ",VEN_COMISSAOCHEQUE, VEN_COMISSAOCARTAO, VEN_GANHACOMISSAO, VEN_ATIVO",
          "FROM VENDEDORES"},
         true},
        {"SUBGRUPO",
         {"SELECT GRU_CODIGO, SGR_CODIGO, SGR_DESCONTO, SGR_DESCONTOMAXIMO",
          ",SGR_BLOQUEARNEGATIVOS, SGR_BASECOMISSAO", "FROM SUBGRUPO"},
         true},
        {"TIPOOPERACAO",
         {"SELECT TP_CODIGO, TP_DESCRICAO, TP_CFOP, TP_COMISSAO",
          ",TP_HISTAVISTA, TP_HISTAPRAZO, TP_HISTCHEQUE,TP_HISTAPRESENTACAO", "FROM TIPOOPERACAO"},
         true},
        {"SALDOS", {"SELECT PRD_CODIGO, SLD_FILIAL, SLD_QUANTIDADE", "FROM SALDOS"}, true},
        {"DB_USUARIOS_",
         {"SELECT DB_USUARIOS_.USUARIO, PASS, MASTER,GRUPO, OP_PESQUISAPADRAO,OP_NIVEL",
          "FROM DB_USUARIOS_", "LEFT OUTER JOIN NIVEL B ON DB_USUARIOS_.USUARIO = B.OP_USUARIO"},
         true},
        {"PARAMETROS", {"SELECT * FROM PDV_PARAMETROS"}, false},
        {"FILIAIS",
         {"SELECT FL_CODIGO, FL_DESCRICAO,FL_INSC_EST,FL_INSCMUN, FL_CNPJ", "FROM FILIAIS"},
         false},
        {"ICMS", {"SELECT * FROM PDV010"}, true},
        {"TABELAICMS", {"SELECT TAB_CODIGO, TAB_DESCRICAO", "FROM TABELAICMS"}, true},
        {"LOTES",
         {"SELECT PRD_CODIGO, SLD_FILIAL, LO_LOTE, LO_QTDEORIGINAL, LO_QTDEVENDIDA, LO_VALIDADE",
          "FROM LOTES"},
         true},
    };
    return catalogo;
}

const FonteReplicacao* FonteDaTabela(std::string_view tabela) {
    const auto& catalogo = CatalogoReplicacao();
    // tabela on the left is a string_view, so this compares characters and not the addresses of
    // two C strings.
    auto fonte = std::find_if(catalogo.begin(), catalogo.end(),
                              [&](const FonteReplicacao& f) { return tabela == f.tabela; });
    return fonte == catalogo.end() ? nullptr : &*fonte;
}

std::string TextoConsultaFonte(const FonteReplicacao& fonte, const std::string& clausula,
                               std::int32_t filial) {
    std::string texto;
    for (const char* linha : fonte.linhas)
        texto.append(linha).append("\r\n");
    // The view is needed because fonte.tabela is a bare pointer. This test comes before
    // comClausula, which therefore has no effect for PRODUTOS.
    if (std::string_view(fonte.tabela) == "PRODUTOS") {
        std::string codigo = CodigoProduto(clausula);
        // Without a code the procedure returns some product; for a code it cannot read,
        // that would replicate the wrong product and drop the entry as done.
        if (!codigo.empty() && !EhCodigoDecimal(codigo))
            throw std::invalid_argument("The product code '" + codigo + "' is not a whole number");
        // For branch 3 and the clause "PRD_CODIGO = 77" the lines are "SELECT * FROM
        // PDV_PRODUTOS(3" and ",77)"; with no code, or with "0", the second line is just ")". The
        // code goes in unquoted, which is why it must have passed the whole-number check first.
        texto += "SELECT * FROM PDV_PRODUTOS(" + std::to_string(filial) + "\r\n";
        bool usa = !codigo.empty() && codigo != "0";
        texto += usa ? "," + codigo + ")\r\n" : std::string(")\r\n");
    } else if (fonte.comClausula) {
        // The clause is appended exactly as queued, so it must itself carry the WHERE and fit
        // after the row's last fixed line.
        texto += clausula + "\r\n";
    }
    return texto;
}

std::string CodigoProduto(const std::string& clausula) {
    const std::string marca = "PRD_CODIGO = ";
    // The marker may stand anywhere, and its first occurrence counts. All text after it is taken,
    // so "PRD_CODIGO = 77 AND X = 1" yields "77 AND X = 1", which EhCodigoDecimal then refuses.
    auto posicao = clausula.find(marca);
    if (posicao != std::string::npos)
        return std::string(texto::AparaControlesEEspacos(
            std::string_view(clausula).substr(posicao + marca.size())));
    // Eleven is the length of "PRD_CODIGO=", so the unspaced "PRD_CODIGO=77" gives "77". The size
    // test keeps substr from throwing on a shorter clause, which yields an empty code instead.
    return clausula.size() > 11
               ? std::string(texto::AparaControlesEEspacos(std::string_view(clausula).substr(11)))
               : std::string();
}

bool EhCodigoDecimal(std::string_view codigo) {
    // A sign is skipped only when something follows it; a lone "-" stays in the text and fails the
    // digit test below.
    std::size_t i = codigo.size() > 1 && (codigo[0] == '-' || codigo[0] == '+') ? 1 : 0;
    if (i == codigo.size())
        return false;
    for (std::size_t j = i; j < codigo.size(); ++j)
        if (codigo[j] < '0' || codigo[j] > '9')
            return false;
    // The loop has settled the form; the conversion adds the range limit, since a long run of
    // digits can still exceed 32 bits.
    return texto::ConverteInteiro(codigo).has_value();
}

bool NuncaEscrita(std::string_view coluna) {
    return coluna == "PAR_VERSAOIBPT" || coluna == "MD5" || coluna == "DATAHORA_ATUALIZACAO";
}

bool EhIdentificador(std::string_view nome) {
    if (nome.size() >= 2 && nome.front() == '"' && nome.back() == '"') {
        // Inside, a quote stands only doubled; the last one closes the name.
        const std::size_t fim = nome.size() - 1;
        // Steps over quotes in pairs: in "A""B" the quote after A is followed by another, so both
        // are skipped. In "A"" the second quote would pair with the closing one, and the name is
        // refused.
        for (std::size_t i = 1; i < fim; ++i)
            if (nome[i] == '"') {
                if (i + 1 >= fim || nome[i + 1] != '"')
                    return false;
                ++i;
            }
        // Two quotes with nothing between them form an empty name, which is refused.
        return nome.size() > 2;
    }
    if (nome.empty() || !std::isalpha(static_cast<unsigned char>(nome[0])))
        return false;
    return std::all_of(nome.begin(), nome.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}

// Firebird's own tables: a deletion there could break the database or, for the monitoring
// tables, end the till's own sessions.
bool EhTabelaDoSistema(std::string_view nome) {
    // Only the opening quote is tested, and the last character is then dropped unseen, so the
    // answer is meaningful for names that EhIdentificador accepts.
    std::string_view n = nome;
    if (n.size() >= 2 && n.front() == '"')
        n = n.substr(1, n.size() - 2);
    if (n.size() < 4)
        return false;
    // Upper-casing makes rdb$ and RDB$ alike, also inside quotes, where Firebird itself tells
    // letter case apart; the check thus covers more names than strictly needed.
    std::string prefixo;
    for (char c : n.substr(0, 4))
        prefixo += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return prefixo == "RDB$" || prefixo == "MON$" || prefixo == "SEC$";
}

// Whether the clause, once blanks and SQL comments are set aside, begins with the keyword
// WHERE: anything else (nothing, a comment only, "ORDER BY ...") would make DELETE FROM
// empty the whole table.
bool TemCondicao(std::string_view clausula) {
    std::size_t i = 0;
    while (i < clausula.size()) {
        if (static_cast<unsigned char>(clausula[i]) <= 0x20) {
            ++i;
        } else if (clausula.compare(i, 2, "--") == 0) {
            // Stops on the line break itself, which the next pass skips as a blank. With no line
            // break the comment runs to the end: i becomes npos, the loop ends and the answer is
            // false.
            i = clausula.find('\n', i);
        } else if (clausula.compare(i, 2, "/*") == 0) {
            auto fim = clausula.find("*/", i + 2);
            i = fim == std::string_view::npos ? fim : fim + 2;
        } else {
            break;
        }
    }
    // The first test must come before the subtraction, which would wrap around when i is npos.
    if (i >= clausula.size() || clausula.size() - i < 5 ||
        !texto::MesmoNomeAscii(clausula.substr(i, 5), "WHERE"))
        return false;
    // The keyword must end here: "WHERE(X = 1)" passes, while "WHEREX = 1" is refused as a longer
    // word.
    return i + 5 == clausula.size() || !EhDeIdentificador(clausula[i + 5]);
}

} // namespace replicorda
