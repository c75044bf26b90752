/*
 * Runs SQL whose rows are not read and reports how many rows it changed. Preparing and executing
 * both stop with an ErroBanco unless the connection is open and the transaction active. Executa
 * prepares on demand, closes the cursor left by the previous run, binds the parameter values and
 * then calls the client; LinhasAfetadas afterwards asks the same statement handle for its counts.
 */
#include "db/Comando.h"

#include "db/Conexao.h"
#include "db/ErroBanco.h"
#include "db/Transacao.h"
#include "db/detail/ApiFirebird.h"
#include "db/detail/Portas.h"
#include "db/detail/Sqlda.h"

namespace replicorda::db {

Comando::~Comando() = default;

void Comando::Prepara() {
    if (Preparado())
        return;
    if (!ConexaoDoComando().Aberta())
        throw ErroBanco("Cannot prepare the statement: the connection is not open");
    if (!TransacaoDoComando().Ativa())
        throw ErroBanco("Cannot prepare the statement: the transaction is not active");
    PreparaTexto();
}

void Comando::Executa() {
    if (!ConexaoDoComando().Aberta())
        throw ErroBanco("Cannot execute the statement: the connection is not open");
    if (!TransacaoDoComando().Ativa())
        throw ErroBanco("Cannot execute the statement: the transaction is not active");
    Prepara();
    FechaCursor(false);
    LigaParametros();
    ISC_STATUS_ARRAY status;
    // EXECUTE PROCEDURE hands its single row back with the call itself, so an output area goes
    // along when the procedure has result columns; other statements pass only their parameters.
    if (tipoComando_ == isc_info_sql_stmt_exec_procedure && saida_->Descritas() > 0)
        isc_dsql_execute2(status, detail::PortaTransacao::Handle(TransacaoDoComando()), &handle_, 1,
                          entrada_->Area(), saida_->Area());
    else
        isc_dsql_execute(status, detail::PortaTransacao::Handle(TransacaoDoComando()), &handle_, 1,
                         entrada_->Area());
    detail::Verifica(status);
    cursorAberto_ = tipoComando_ == isc_info_sql_stmt_select ||
                    tipoComando_ == isc_info_sql_stmt_select_for_upd;
}

long Comando::LinhasAfetadas() {
    if (!Preparado())
        return 0;
    ISC_STATUS_ARRAY status;
    char pedido[] = {isc_info_sql_records};
    char resposta[64] = {};
    isc_dsql_sql_info(status, &handle_, sizeof pedido, pedido, sizeof resposta, resposta);
    detail::Verifica(status);
    // Select counts in the reply are passed over: an UPDATE that reads 5 rows and changes 5 gives
    // 5, not 10.
    long total = 0;
    // isc_info_sql_records, length, then (item, length, count) entries.
    for (char* p = resposta + 3; *p != isc_info_end && p < resposta + sizeof resposta;) {
        char item = *p++;
        short tamanho = static_cast<short>(isc_vax_integer(p, 2));
        p += 2;
        long contagem = isc_vax_integer(p, tamanho);
        p += tamanho;
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            total += contagem;
    }
    return total;
}

} // namespace replicorda::db
