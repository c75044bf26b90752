#include "Cenarios.h"

#include <sstream>

namespace replicorda::bench {
namespace {

constexpr int Produtos = 1000;
constexpr int Barras = 20000;
constexpr int Clientes = 2000;

// The entry's kind as a number of the mix's cycle of 20 (the value of R below).
int RestoDe(Tipo tipo) {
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
        break;
    }
    return -1;
}

} // namespace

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
    }
    return "";
}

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
         "      5 + MOD(:I, 300) / 7.0, 'S', DATE '2025-01-01' + MOD(:I, 365), CURRENT_TIMESTAMP,\n"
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

std::string ScriptFila(int entradas, int caixa, Tipo tipo) {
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
