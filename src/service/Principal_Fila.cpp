// The export queue: counting the register's entries and queueing its parameter refresh.

#include "service/NovoSQL.h"
#include "service/Principal.h"

namespace replicorda {

// Counts a register's waiting entries, passing the number to the collector even when it is zero,
// and queues one PARAMETROS entry in the server's EXPORTAPAF table for a register and branch.
bool TTavReplicorda::ExistemPendentes(const std::string& caixaText) {
    const std::int32_t n = ContaPendentes(contexto_, caixaText);
    coletor_.Pendentes(n);
    if (n > 0) {
        Log().GravaAtividade("Existem " + std::to_string(n) + " registros pendentes");
        return true;
    }
    Log().GravaAtividade("Não Existem registros pendentes");
    return false;
}

void TTavReplicorda::GeraParametros(const std::string& caixaText, std::int32_t filial) {
    Log().GravaAtividade("Gerando Parâmetros");
    // An empty PARAMETROS table gives "I"; one row or more gives "M".
    const char* operacao = ExistemParametros() ? "M" : "I";
    if (!TRServidor.Ativa())
        TRServidor.Inicia();
    // The query object is reused, and Adiciona builds the text piece by piece, so the previous
    // statement must go first.
    SqlParametros.Fecha();
    SqlParametros.Limpa();
    SqlParametros.Adiciona(
        "insert into \"EXPORTAPAF\"(\"EXP_CODIGO\", \"EXP_FILIAL\",\"EXP_CAIXA\", "
        "\"EXP_TABELA\", \"EXP_OPERACAO\", \"EXP_CONTEUDO\")");
    SqlParametros.Adiciona("values(GEN_ID(GEN_EXPORTAPAF,1)," + std::to_string(filial) + "," +
                           caixaText + ",'PARAMETROS','" + operacao + "','WHERE 1 = 1')");
    SqlParametros.Executa();
    // Commits the entry but keeps the transaction's context open.
    TRServidor.CommitRetaining();
}

bool TTavReplicorda::ExistemParametros() {
    auto& q = QGenServidor;
    q.Fecha();
    q.Limpa();
    q.Adiciona("SELECT COUNT(*) FROM PARAMETROS");
    q.Abre();
    bool existem = q.Inteiro("COUNT") > 0;
    q.Fecha();
    return existem;
}

} // namespace replicorda
