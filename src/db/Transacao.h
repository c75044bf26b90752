#pragma once
// A transaction on one connection, with its options (isolation, lock wait, access) as
// typed values. Work becomes durable only through an explicit commit.

#include "db/HandleCliente.h"
#include "db/Opcoes.h"

#include <vector>

namespace replicorda::db {

class Conexao;
class ComandoSql;
namespace detail {
class PortaTransacao;
}

class Transacao {
public:
    // `fimAutomatico`: once started by a query, the transaction rolls itself back when its
    // last query closes. Fails on options the server cannot take (a negative lock timeout,
    // a lock timeout without waiting).
    Transacao(Conexao& conexao, OpcoesTransacao opcoes, bool fimAutomatico = false);
    // Rolls back when still active, ignoring failures: work becomes durable only through
    // an explicit commit.
    ~Transacao();
    Transacao(const Transacao&) = delete;
    Transacao& operator=(const Transacao&) = delete;

    bool Ativa() const { return handle_ != 0; }
    // Requires an open connection and an inactive transaction; never opens the connection.
    void Inicia();
    // The same, but for this run of the transaction a lock conflict fails at once: its
    // options with SemEspera and no lock timeout. The next Inicia waits again as its
    // options say.
    void IniciaSemEspera();
    // Require an active transaction. Commit and rollback close the transaction's open
    // queries (which are then no longer prepared) and the results of its statements (which
    // stay prepared), and leave it inactive.
    void Commit();
    void Rollback();
    // Commits the work so far and stays active, with open queries still open and positioned.
    void CommitRetaining();

    Conexao& ConexaoDaTransacao() const;
    const OpcoesTransacao& Opcoes() const { return opcoes_; }

    // From now on the transaction only rolls back: Commit and CommitRetaining fail without
    // touching the database, and closing the connection rolls it back even when told to
    // commit. There is no way back, so that nothing run afterwards can make its work
    // durable.
    void ProibeCommit() noexcept { soDesfaz_ = true; }
    bool CommitProibido() const { return soDesfaz_; }

private:
    // The client's transaction, the statements run in it, and what queries and the
    // connection ask of it.
    friend class detail::PortaTransacao;

    // Called by a connection that is being destroyed first.
    void EsqueceConexao() noexcept;
    // Used by queries: start when inactive (marked as started automatically), and the
    // rollback of a transaction with `fimAutomatico` when none of its queries is open.
    void IniciaAutomaticamente();
    void VerificaFimAutomatico();
    // Used by the connection's closing: commit when `confirma` (and commits are allowed),
    // otherwise roll back. With `forcado` nothing throws (a failed commit is followed by a
    // rollback) and a handle that cannot be ended is dropped with the attachment.
    void EncerraComConexao(bool confirma, bool forcado);
    void ExigeAtiva(const char* operacao) const;
    void IniciaCom(const std::vector<char>& tpb);
    void ExigeCommitPermitido() const;
    // Commits (`commit`) or rolls back, after closing the statements' results.
    void Termina(const char* operacao, bool commit);
    void FechaComandos();

    Conexao* conexao_;
    OpcoesTransacao opcoes_;
    std::vector<char> tpb_;
    std::vector<char> tpbSemEspera_;
    bool fimAutomatico_;
    bool iniciadaAutomaticamente_ = false;
    bool soDesfaz_ = false;
    HandleCliente handle_ = 0;
    std::vector<ComandoSql*> comandos_;
};

} // namespace replicorda::db
