#pragma once
// The upsert statements one batch reuses: per PDV table, the "UPDATE OR INSERT" text is
// built once (one column discovery) and prepared once on the PDV attachment, then executed
// for every entry of that table with its parameters. Caching is on only between Inicia and
// Encerra, that is for one batch: the next batch discovers the columns again, so a column
// added to or dropped from a PDV table between two cycles is picked up. Outside a batch the
// upsert is built afresh into SQL1 every time, as a single routine call expects.
//
// A text whose building fails is not kept (the next entry of the table tries again and
// fails alike); a statement whose preparing or execution fails stays cached and is prepared
// again or executed afresh by the next entry. The statements run in TRPDV and stay prepared
// across its commits, since a prepared statement belongs to the attachment; they are released
// by Encerra or when the PDV connection closes. Encerra must run before the connection is
// destroyed.
//
// It keeps the batch's server reads alike: per text with parameters (one per table and set
// of columns and literal types), a query on the server connection in its read-write
// transaction, prepared on first use and executed for every entry of that shape. A text the
// server refuses to prepare is remembered for the batch and not tried again.

#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Transacao.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace replicorda {

class CacheCiclo {
public:
    // `avulso`: the statement that receives the upsert outside a batch (SQL1); `servidor`
    // and `transacaoServidor`: where the server reads run (TRServidor).
    CacheCiclo(db::Conexao& pdv, db::Transacao& transacao, db::Comando& avulso,
               db::Conexao& servidor, db::Transacao& transacaoServidor);
    CacheCiclo(const CacheCiclo&) = delete;
    CacheCiclo& operator=(const CacheCiclo&) = delete;

    // A batch begins: from now on upserts are kept per table.
    void Inicia();
    // The batch ends: every kept statement is released and caching is off.
    void Encerra() noexcept;

    // Makes the upsert of `tabela` the current one. In a batch, the table's kept statement,
    // its text from `monta` on first use; outside, `avulso` closed, cleared and given the
    // text from `monta`. A failure of `monta` propagates.
    void Carrega(const std::string& tabela, const std::function<std::string()>& monta);
    // The statement the last Carrega made current (`avulso` when none).
    db::Comando& Upsert() const { return *atual_; }

    // In a batch, the server read of this text with parameters, kept for the batch (created
    // unprepared on first use); the last read handed out is closed first. Outside a batch, or
    // for a text refused earlier in the batch, nullptr.
    db::Consulta* Leitura(const std::string& texto);
    // The server refused to prepare this text: the batch sends such clauses as written.
    void Recusa(const std::string& texto);
    // Closes the last read handed out, if it is still open.
    void FechaLeitura();

    // Inicia now, Encerra when the scope ends however it is left.
    class Lote {
    public:
        explicit Lote(CacheCiclo& cache) : cache_(cache) { cache_.Inicia(); }
        ~Lote() { cache_.Encerra(); }
        Lote(const Lote&) = delete;
        Lote& operator=(const Lote&) = delete;

    private:
        CacheCiclo& cache_;
    };

private:
    db::Conexao& pdv_;
    db::Transacao& transacao_;
    db::Comando& avulso_;
    db::Comando* atual_;
    bool ativo_ = false;
    std::map<std::string, std::unique_ptr<db::Comando>> upserts_;
    db::Conexao& servidor_;
    db::Transacao& transacaoServidor_;
    std::map<std::string, std::unique_ptr<db::Consulta>> leituras_;
    std::set<std::string> recusadas_;
    db::Consulta* leituraAberta_ = nullptr;
};

} // namespace replicorda
