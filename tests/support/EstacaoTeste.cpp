/*
 * Inserts station rows into PARAMETROSECF through ExecutaEm, so each row is committed before the
 * call returns.
 */
#include "EstacaoTeste.h"

#include "ConexaoTeste.h"
#include "Falsos.h"
#include "db/TextoSql.h"

namespace replicorda::test {

void RegistraEstacao(ServidorFirebird& servidor, const std::filesystem::path& pdv,
                     const std::string& nome, int caixa) {
    // The INSERT names no columns, so its five values must match the table's column order and
    // count.
    ExecutaEm(servidor, pdv,
              "INSERT INTO PARAMETROSECF VALUES (" + db::LiteralSql(nome) + ", " +
                  std::to_string(caixa) + ", 1, 'BE0123456789', NULL)");
}

void RegistraEstaMaquina(ServidorFirebird& servidor, const std::filesystem::path& pdv) {
    const std::string estacao = NomeEstacaoDestaMaquina();
    // A host called "caixa01" matches too, as the name comes in upper case.
    if (estacao != "CAIXA01")
        RegistraEstacao(servidor, pdv, estacao, 3);
}

} // namespace replicorda::test
