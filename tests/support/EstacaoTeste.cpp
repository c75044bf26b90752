#include "EstacaoTeste.h"

#include "ConexaoTeste.h"
#include "Falsos.h"
#include "db/TextoSql.h"

namespace replicorda::test {

void RegistraEstaMaquina(ServidorFirebird& servidor, const std::filesystem::path& pdv) {
    const std::string estacao = NomeEstacaoDestaMaquina();
    if (estacao != "CAIXA01")
        ExecutaEm(servidor, pdv,
                  "INSERT INTO PARAMETROSECF VALUES (" + db::LiteralSql(estacao) +
                      ", 3, 1, 'BE0123456789', NULL)");
}

} // namespace replicorda::test
