/*
 * Runs a transaction through the Firebird client, with `handle_` as its whole state: nonzero means
 * active. Starting needs an open connection and fills the handle; an explicit end first closes the
 * results of the statements in `comandos_`, then commits or rolls back. The connection's closing
 * and the destructor end it through a separate path that can swallow failures. A transaction
 * started by a query may also roll itself back once no query in it is open.
 */
#include "db/Transacao.h"

#include "db/ComandoSql.h"
#include "db/Conexao.h"
#include "db/ErroBanco.h"
#include "db/detail/ApiFirebird.h"
#include "db/detail/Parametros.h"
#include "db/detail/Portas.h"

#include <algorithm>
#include <exception>

namespace replicorda::db {
namespace {

// The same options, never waiting on a lock.
OpcoesTransacao SemEspera(OpcoesTransacao opcoes) {
    opcoes.bloqueio = Bloqueio::SemEspera;
    // The limit must go too: a lock timeout without waiting is refused when the parameters are
    // built.
    opcoes.esperaMaxima = 0;
    return opcoes;
}

// A commit that fails because the connection is gone may have reached the server or not.
void VerificaCommit(const ISC_STATUS* status) {
    try {
        detail::Verifica(status);
    } catch (const ErroBanco& erro) {
        if (erro.ConexaoPerdida())
            throw ErroCommitIncerto(erro);
        throw;
    }
}

} // namespace

// Both parameter buffers are built once, from `opcoes_`, which is declared before them and so is
// already set. Options that cannot be sent therefore fail here and not at the first start.
Transacao::Transacao(Conexao& conexao, OpcoesTransacao opcoes, bool fimAutomatico)
    : conexao_(&conexao), opcoes_(opcoes), tpb_(detail::ParametrosTransacao(opcoes_)),
      tpbSemEspera_(detail::ParametrosTransacao(SemEspera(opcoes_))),
      fimAutomatico_(fimAutomatico) {
    detail::PortaConexao::Registra(*conexao_, this);
}

Conexao& Transacao::ConexaoDaTransacao() const {
    if (!conexao_)
        throw ErroBanco("The transaction's connection no longer exists");
    return *conexao_;
}

void Transacao::EsqueceConexao() noexcept {
    // With both cleared, the destructor neither rolls back nor calls the connection that is gone.
    handle_ = 0; // gone with the attachment
    conexao_ = nullptr;
}

Transacao::~Transacao() {
    // Forced, because a destructor must not throw.
    if (Ativa())
        EncerraComConexao(false, true);
    for (auto* comando : comandos_)
        detail::PortaComando::EsqueceTransacao(*comando);
    if (conexao_)
        detail::PortaConexao::Esquece(*conexao_, this);
}

void Transacao::ExigeAtiva(const char* operacao) const {
    if (!Ativa())
        throw ErroBanco(std::string("Cannot ") + operacao + ": the transaction is not active");
}

void Transacao::Inicia() {
    IniciaCom(tpb_);
}

void Transacao::IniciaSemEspera() {
    IniciaCom(tpbSemEspera_);
}

void Transacao::IniciaCom(const std::vector<char>& tpb) {
    if (!conexao_ || !conexao_->Aberta())
        throw ErroBanco("Cannot start the transaction: the connection is not open");
    if (Ativa())
        throw ErroBanco("Cannot start the transaction: it is already active");
    ISC_STATUS_ARRAY status;
    isc_start_transaction(status, &handle_, 1, detail::PortaConexao::Handle(*conexao_),
                          static_cast<unsigned short>(tpb.size()), tpb.data());
    detail::Verifica(status);
    // Reached only after a successful start. IniciaAutomaticamente sets the mark after this, so an
    // explicit start never ends by itself.
    iniciadaAutomaticamente_ = false;
}

void Transacao::IniciaAutomaticamente() {
    if (Ativa())
        return;
    Inicia();
    iniciadaAutomaticamente_ = true;
}

void Transacao::VerificaFimAutomatico() {
    if (!fimAutomatico_ || !iniciadaAutomaticamente_ || !Ativa())
        return;
    // One open query is enough to keep the transaction; other statements do not count.
    for (auto* comando : comandos_)
        if (comando->EhConsulta() && comando->Aberta())
            return;
    Rollback();
}

void Transacao::FechaComandos() {
    for (auto* comando : comandos_) {
        if (comando->EhConsulta()) {
            // An open query ends with its transaction; a closed one keeps its prepared
            // statement, which belongs to the attachment.
            if (comando->Aberta()) {
                comando->Fecha();
                detail::PortaComando::Desprepara(*comando, false);
            }
        } else {
            comando->Fecha();
        }
    }
}

void Transacao::Termina(const char* operacao, bool commit) {
    ExigeAtiva(operacao);
    // Close without triggering an automatic end: this is the end.
    bool automatico = fimAutomatico_;
    fimAutomatico_ = false;
    try {
        FechaComandos();
    } catch (...) {
        // The handle has not been given to the client yet, so the caller can still end the
        // transaction after this failure.
        fimAutomatico_ = automatico;
        throw;
    }
    fimAutomatico_ = automatico;
    ISC_STATUS_ARRAY status;
    if (commit) {
        // The client zeroes the handle only on success. After a refused commit the transaction is
        // still active and can be rolled back.
        isc_commit_transaction(status, &handle_);
        VerificaCommit(status);
    } else {
        isc_rollback_transaction(status, &handle_);
        detail::Verifica(status);
    }
}

void Transacao::Commit() {
    // Checked before Termina, so a forbidden commit leaves the open queries as they are.
    ExigeCommitPermitido();
    Termina("commit", true);
}

void Transacao::Rollback() {
    Termina("roll back", false);
}

void Transacao::CommitRetaining() {
    ExigeCommitPermitido();
    ExigeAtiva("commit");
    ISC_STATUS_ARRAY status;
    // The handle stays valid, which is why no statement is closed here.
    isc_commit_retaining(status, &handle_);
    VerificaCommit(status);
}

void Transacao::ExigeCommitPermitido() const {
    if (soDesfaz_)
        throw ErroBanco("Cannot commit: this transaction may only be rolled back");
}

void Transacao::EncerraComConexao(bool confirma, bool forcado) {
    ISC_STATUS_ARRAY status;
    // The ban on commits outweighs `confirma`. The client's calls return 0 on success, so a zero
    // result means the handle is already cleared.
    if (!confirma || soDesfaz_) {
        if (!isc_rollback_transaction(status, &handle_))
            return;
        if (!forcado)
            throw ErroBanco(status);
        handle_ = 0; // the attachment is gone with it
        return;
    }
    if (!isc_commit_transaction(status, &handle_))
        return;
    // Unforced, the failure passes on with the handle kept, and the transaction stays active.
    if (!forcado)
        throw ErroBanco(status);
    // The commit failed and nothing may throw: roll back, and drop the handle by hand only when
    // that fails as well.
    ISC_STATUS_ARRAY ignorado;
    if (isc_rollback_transaction(ignorado, &handle_))
        handle_ = 0; // the attachment is gone with it
}

} // namespace replicorda::db
