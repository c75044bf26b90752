/*
 * Builds the SQL texts for the EXPORTAPAF queue and runs none of them. An entry's text values pass
 * through db::LiteralSql on their way into the statement, and BlocoNaFila wraps the INSERTs that
 * InsercaoNaFila makes.
 */
#include "FilaTeste.h"

#include "db/TextoSql.h"

namespace replicorda::test {

std::string InsercaoNaFila(const Entrada& e) {
    return "INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA, EXP_OPERACAO, "
           "EXP_CONTEUDO, EXP_DATA, EXP_HORA) VALUES (" +
           (e.codigo ? std::to_string(*e.codigo) : std::string("GEN_ID(GEN_EXPORTAPAF, 1)")) +
           ", " + std::to_string(e.filial) + ", " + std::to_string(e.caixa) + ", " +
           db::LiteralSql(e.tabela) + ", " + db::LiteralSql(e.operacao) + ", " +
           (e.clausula ? db::LiteralSql(*e.clausula) : std::string("NULL")) + ", " +
           db::LiteralSql(e.data) + ", " + db::LiteralSql(e.hora) + ")";
}

std::string BlocoNaFila(const std::vector<Entrada>& entradas) {
    std::string sql = "EXECUTE BLOCK AS BEGIN\n";
    for (const auto& e : entradas)
        sql += InsercaoNaFila(e) + ";\n";
    return sql + "END";
}

std::string ConsultaDaFila(const std::string& coluna, const std::string& separador) {
    // `coluna` goes in as it stands, being an expression. LIST joins rows as they reach it, so the
    // ordering sits in the inner SELECT; COALESCE replaces the NULL that LIST gives for no rows.
    return "SELECT COALESCE(LIST(" + coluna + ", " + db::LiteralSql(separador) +
           "), '') FROM (SELECT * FROM EXPORTAPAF ORDER BY EXP_CODIGO)";
}

std::string GatilhoSemRefresco() {
    return "CREATE TRIGGER SEM_REFRESCO FOR EXPORTAPAF AFTER INSERT AS BEGIN "
           "IF (NEW.EXP_TABELA = 'PARAMETROS') THEN DELETE FROM EXPORTAPAF "
           "WHERE EXP_CODIGO = NEW.EXP_CODIGO; END";
}

} // namespace replicorda::test
