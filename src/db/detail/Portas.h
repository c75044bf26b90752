#pragma once
// The database layer's ways into its own classes: each gate is the friend of one class and
// opens only what the layer's other classes need of it (the client's handles and the
// bookkeeping between a connection, its transactions and its statements), so that the
// public headers keep to what users of the layer call. For the layer's sources only.

#include "db/ComandoSql.h"
#include "db/Conexao.h"
#include "db/HandleCliente.h"
#include "db/Transacao.h"

namespace replicorda::db::detail {

// Into a connection, for its transactions and statements.
class PortaConexao {
public:
    static HandleCliente* Handle(Conexao& conexao) { return &conexao.handle_; }
    static void Registra(Conexao& conexao, Transacao* transacao) {
        conexao.transacoes_.push_back(transacao);
    }
    static void Esquece(Conexao& conexao, Transacao* transacao) {
        std::erase(conexao.transacoes_, transacao);
    }
    static void Registra(Conexao& conexao, ComandoSql* comando) {
        conexao.comandos_.push_back(comando);
    }
    static void Esquece(Conexao& conexao, ComandoSql* comando) {
        std::erase(conexao.comandos_, comando);
    }
};

// Into a transaction, for its connection and its statements and queries.
class PortaTransacao {
public:
    static HandleCliente* Handle(Transacao& transacao) { return &transacao.handle_; }
    static void Registra(Transacao& transacao, ComandoSql* comando) {
        transacao.comandos_.push_back(comando);
    }
    static void Esquece(Transacao& transacao, ComandoSql* comando) {
        std::erase(transacao.comandos_, comando);
    }
    // A query's start of an inactive transaction, and its end once the last query closed.
    static void IniciaAutomaticamente(Transacao& transacao) { transacao.IniciaAutomaticamente(); }
    static void VerificaFimAutomatico(Transacao& transacao) { transacao.VerificaFimAutomatico(); }
    // The connection's closing.
    static void EncerraComConexao(Transacao& transacao, bool confirma, bool forcado) {
        transacao.EncerraComConexao(confirma, forcado);
    }
    // The connection is being destroyed first.
    static void EsqueceConexao(Transacao& transacao) noexcept { transacao.EsqueceConexao(); }
};

// Into a statement or query, for its connection and transaction.
class PortaComando {
public:
    static void Desprepara(ComandoSql& comando, bool forcado) { comando.Desprepara(forcado); }
    // The connection or the transaction is being destroyed first.
    static void EsqueceConexao(ComandoSql& comando) noexcept { comando.EsqueceConexao(); }
    static void EsqueceTransacao(ComandoSql& comando) noexcept { comando.EsqueceTransacao(); }
};

} // namespace replicorda::db::detail
