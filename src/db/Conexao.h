#pragma once
// A connection to one Firebird database through the standard remote client (never an
// embedded engine), in SQL dialect 3, without any login prompt.
//
// Thread rule: a connection and everything attached to it (transactions, statements,
// queries) is used by one thread at a time. A connection must outlive the transactions
// and statements created on it: declare it first.

#include "db/HandleCliente.h"
#include "db/Opcoes.h"

#include <string>
#include <vector>

namespace replicorda::db {

class Transacao;
class ComandoSql;
namespace detail {
class PortaConexao;
}

// What closing a connection does with its transactions that are still active: roll them
// back unless the caller says they commit.
enum class AoFechar { Desfaz, Confirma };

class Conexao {
public:
    Conexao() = default;
    // Force-closes, rolling back what is still active: never throws.
    ~Conexao();
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    // "host/port:path" (UTF-8, as are the login values below: the client is told so).
    // Changing the string of an open connection fails and changes nothing; giving it the
    // same string does nothing.
    void DefineTexto(const std::string& texto);
    const std::string& Texto() const { return texto_; }

    // The login and the client configuration of the next openings (replaced whole).
    void DefineOpcoes(OpcoesConexao opcoes) { opcoes_ = std::move(opcoes); }
    const OpcoesConexao& Opcoes() const { return opcoes_; }

    // The transaction that statements and queries given only this connection run in.
    void DefineTransacaoPadrao(Transacao& transacao) { padrao_ = &transacao; }
    Transacao& TransacaoPadrao() const;

    // Attaches; fails with the client's text and stays closed. Opening an open
    // connection does nothing.
    void Abre();
    // Closes its queries, releases its statements, ends its active transactions as `ativas`
    // says (in the order they were created) and detaches. A failure force-closes the
    // connection the same way and is passed on.
    void Fecha(AoFechar ativas = AoFechar::Desfaz);
    // Like Fecha, ignoring every failure (a failed commit is followed by a rollback); the
    // connection ends closed.
    void ForcaFecha(AoFechar ativas = AoFechar::Desfaz) noexcept;
    // Closes every open query on this connection; nothing else changes.
    void FechaConsultas();
    bool Aberta() const { return handle_ != 0; }

private:
    // The client's attachment and the objects created on this connection.
    friend class detail::PortaConexao;

    void Encerra(bool forcado, AoFechar ativas);

    std::string texto_;
    OpcoesConexao opcoes_;
    HandleCliente handle_ = 0;
    Transacao* padrao_ = nullptr;
    std::vector<Transacao*> transacoes_;
    std::vector<ComandoSql*> comandos_;
};

} // namespace replicorda::db
