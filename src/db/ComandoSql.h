#pragma once
// What statements and queries share: the text as lines, the prepared statement handle,
// the named parameters and their values.

#include "db/HandleCliente.h"
#include "db/Valor.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace replicorda::db {

class Conexao;
class Transacao;
namespace detail {
class Sqlda;
class PortaComando;
} // namespace detail

class ComandoSql {
public:
    // Runs in `transacao`, or in the connection's default transaction when none is given.
    explicit ComandoSql(Conexao& conexao, Transacao* transacao = nullptr);
    virtual ~ComandoSql();
    ComandoSql(const ComandoSql&) = delete;
    ComandoSql& operator=(const ComandoSql&) = delete;

    // The text: lines sent each followed by CR LF. Changing it closes and unprepares.
    void Limpa();
    void Adiciona(const std::string& linha);
    // Replaces the whole text with one whose lines already end with CR LF.
    void DefineTexto(const std::string& texto);
    const std::string& Texto() const { return texto_; }

    bool Preparado() const { return handle_ != 0; }
    virtual void Prepara() = 0;
    // Closes an open result.
    virtual void Fecha() = 0;
    virtual bool EhConsulta() const { return false; }
    virtual bool Aberta() const { return false; }

    // Parameters in order of appearance, each with its name (prepares the text).
    int QuantosParametros();
    const std::string& NomeParametro(int indice);
    void DefineParametro(int indice, const Valor& valor);
    // Sets every parameter of that name (letter case ignored); fails when there is none.
    void DefineParametro(std::string_view nome, const Valor& valor);

protected:
    // What the connection and the transaction ask of their statements.
    friend class detail::PortaComando;

    // Fail when the connection or transaction was destroyed before this object.
    Conexao& ConexaoDoComando() const;
    Transacao& TransacaoDoComando() const;
    // Closes and releases the prepared statement (the connection is closing, or the
    // query's transaction ended). With `forcado` failures are ignored.
    void Desprepara(bool forcado);
    // Called by a connection or transaction that is being destroyed first.
    virtual void EsqueceConexao() noexcept;
    virtual void EsqueceTransacao() noexcept;

    // Prepares the text on the connection, in the transaction; both must be ready.
    void PreparaTexto();
    // Puts the parameter values into the input area (blobs are created now).
    void LigaParametros();
    // Closes a cursor opened by executing; failures are ignored when `forcado`.
    void FechaCursor(bool forcado);

    HandleCliente handle_ = 0;
    int tipoComando_ = 0; // isc_info_sql_stmt_*
    // The parameters' and the result's descriptor areas.
    std::unique_ptr<detail::Sqlda> entrada_;
    std::unique_ptr<detail::Sqlda> saida_;
    bool cursorAberto_ = false;
    // The result's column names, decoded once per prepare: rows are read by name.
    std::vector<std::string> nomesSaida_;

private:
    Conexao* conexao_;
    Transacao* transacao_;
    std::string texto_;
    std::vector<std::string> nomes_;
    std::vector<Valor> valores_;
};

} // namespace replicorda::db
