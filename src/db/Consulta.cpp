/*
 * Runs a query and walks its rows forward, one fetched row at a time in the output area. Abre
 * opens the connection if needed, calls IniciaAutomaticamente on the transaction, prepares, checks
 * the required fields, executes and fetches the first row; Proximo fetches the next and Fecha
 * closes the cursor. aberta_, fim_ and linhas_ track the position, and field reads look at the
 * current row only. The work of Prepara, of Fecha and of a failed Abre is followed by
 * VerificaFimAutomatico on the transaction. Blobs are read separately, in the same attachment and
 * transaction.
 */
#include "db/Consulta.h"

#include "db/Conexao.h"
#include "db/ErroBanco.h"
#include "db/TextoSql.h"
#include "db/Transacao.h"
#include "db/detail/ApiFirebird.h"
#include "db/detail/Portas.h"
#include "db/detail/Sqlda.h"
#include "db/detail/Variavel.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "texto/Texto.h"

#include <cstring>
#include <map>
#include <set>

namespace replicorda::db {
namespace {

// The low bit of sqltype only says nullable and is masked off. A scale turns an integer type into
// NUMERIC: SQL_LONG with scale -2 is NUMERIC, with 0 it is INTEGER.
const char* NomeTipo(short tipo, short escala) {
    switch (tipo & ~1) {
    case SQL_SHORT:
        return escala ? "NUMERIC" : "SMALLINT";
    case SQL_LONG:
        return escala ? "NUMERIC" : "INTEGER";
    case SQL_INT64:
        return escala ? "NUMERIC" : "BIGINT";
    case SQL_TEXT:
        return "CHAR";
    case SQL_VARYING:
        return "VARCHAR";
    case SQL_FLOAT:
        return "FLOAT";
    case SQL_DOUBLE:
        return "DOUBLE PRECISION";
    case SQL_TYPE_DATE:
        return "DATE";
    case SQL_TYPE_TIME:
        return "TIME";
    case SQL_TIMESTAMP:
        return "TIMESTAMP";
    case SQL_BLOB:
        return "BLOB";
    case SQL_BOOLEAN:
        return "BOOLEAN";
    default:
        return "unknown type";
    }
}

} // namespace

Consulta::~Consulta() {
    // Done here because the base destructor can no longer reach this class's Fecha; a failure is
    // swallowed, as a destructor must not throw.
    try {
        Fecha();
    } catch (...) {
    }
}

Transacao& Consulta::PreparaConexaoETransacao() {
    if (!ConexaoDoComando().Aberta())
        ConexaoDoComando().Abre();
    detail::PortaTransacao::IniciaAutomaticamente(TransacaoDoComando());
    return TransacaoDoComando();
}

void Consulta::EsqueceConexao() noexcept {
    aberta_ = false;
    fim_ = true;
    ComandoSql::EsqueceConexao();
}

void Consulta::EsqueceTransacao() noexcept {
    // With the query marked closed, a later Fecha returns at once and does not call
    // TransacaoDoComando, which would throw.
    aberta_ = false;
    fim_ = true;
    ComandoSql::EsqueceTransacao();
}

void Consulta::Prepara() {
    if (Preparado())
        return;
    Transacao& transacao = PreparaConexaoETransacao();
    try {
        PreparaTexto();
    } catch (...) {
        detail::PortaTransacao::VerificaFimAutomatico(transacao);
        throw;
    }
    detail::PortaTransacao::VerificaFimAutomatico(transacao);
}

void Consulta::Abre() {
    if (aberta_)
        return;
    Transacao& transacao = PreparaConexaoETransacao();
    try {
        // PreparaTexto is called directly, as Prepara would also call VerificaFimAutomatico before
        // the query has run.
        PreparaTexto();
        // Needs the described columns, and stops a wrong field type before any parameter blob is
        // created or the query runs.
        VerificaCampos();
        LigaParametros();
        ISC_STATUS_ARRAY status;
        isc_dsql_execute(status, detail::PortaTransacao::Handle(transacao), &handle_, 1,
                         entrada_->Area());
        detail::Verifica(status);
        cursorAberto_ = true;
        aberta_ = true;
        linhas_ = 0;
        fim_ = false;
        // The first row is fetched at once: afterwards linhas_ is 1, or fim_ is true for an empty
        // result.
        Busca();
    } catch (...) {
        // Fecha acts only if the first fetch failed, since aberta_ is set after the execution; for
        // earlier failures it returns at once and only the check below runs.
        try {
            Fecha();
        } catch (...) {
        }
        detail::PortaTransacao::VerificaFimAutomatico(transacao);
        throw;
    }
}

bool Consulta::Busca() {
    if (fim_)
        return false;
    ISC_STATUS_ARRAY status;
    ISC_STATUS r = isc_dsql_fetch(status, &handle_, 1, saida_->Area());
    if (r == 100) {
        fim_ = true;
        return false;
    }
    detail::Verifica(status);
    ++linhas_;
    return true;
}

void Consulta::Fecha() {
    if (!aberta_)
        return;
    aberta_ = false;
    fim_ = true;
    try {
        FechaCursor(false);
    } catch (...) {
        detail::PortaTransacao::VerificaFimAutomatico(TransacaoDoComando());
        throw;
    }
    detail::PortaTransacao::VerificaFimAutomatico(TransacaoDoComando());
}

void Consulta::Primeiro() {
    if (aberta_ && linhas_ <= 1)
        return;
    // Rows come only forward, so going back from the second row or later executes the query again
    // with the current parameter values.
    Fecha();
    Abre();
}

void Consulta::Proximo() {
    if (!aberta_)
        throw ErroBanco("The query is not open");
    Busca();
}

int Consulta::QuantosCampos() const {
    return saida_->Descritas();
}

// The names are decoded for every described column whenever the server describes them.
int Consulta::IndiceCampo(std::string_view nome) const {
    for (std::size_t i = 0; i < nomesSaida_.size(); ++i)
        if (texto::MesmoNomeAscii(nomesSaida_[i], nome))
            return static_cast<int>(i);
    throw ErroBanco("Field '" + std::string(nome) + "' not found");
}

std::string Consulta::NomeCampo(int indice) const {
    if (indice < 0 || static_cast<std::size_t>(indice) >= nomesSaida_.size())
        throw ErroBanco("Field index " + std::to_string(indice) + " out of range");
    return nomesSaida_[static_cast<std::size_t>(indice)];
}

namespace {

// The whole content of the blob in `variavel`, read in the given attachment and transaction.
std::string ConteudoBlob(HandleCliente* conexao, HandleCliente* transacao,
                         const XSQLVAR& variavel) {
    ISC_QUAD id;
    std::memcpy(&id, variavel.sqldata, sizeof id);
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    isc_open_blob2(status, conexao, transacao, &blob, &id, 0, nullptr);
    detail::Verifica(status);
    std::string conteudo;
    char buffer[32768];
    for (;;) {
        unsigned short lidos = 0;
        ISC_STATUS r = isc_get_segment(status, &blob, &lidos, sizeof buffer, buffer);
        // isc_segment means the segment was larger than the buffer and its rest comes next: a
        // 40000-byte segment arrives as 32768 and then 7232 bytes. Both pieces are appended.
        if (r != 0 && r != isc_segment) {
            if (r == isc_segstr_eof)
                break;
            ISC_STATUS_ARRAY ignorado;
            isc_close_blob(ignorado, &blob);
            throw ErroBanco(status);
        }
        conteudo.append(buffer, lidos);
    }
    isc_close_blob(status, &blob);
    detail::Verifica(status);
    return conteudo;
}

} // namespace

Valor Consulta::ValorCampo(int indice) {
    if (indice < 0 || indice >= QuantosCampos())
        throw ErroBanco("Field index " + std::to_string(indice) + " out of range");
    // Past the last row the area may still hold old data, so a default value is returned instead;
    // a bad index fails even then.
    if (Fim())
        return Valor();
    const XSQLVAR& v = (*saida_)[indice];
    bool nulo = (v.sqltype & 1) && *v.sqlind == -1;
    if ((v.sqltype & ~1) == SQL_BLOB && !nulo)
        return detail::LeituraVariavel::DeVariavel(
            v, ConteudoBlob(detail::PortaConexao::Handle(ConexaoDoComando()),
                            detail::PortaTransacao::Handle(TransacaoDoComando()), v));
    return detail::LeituraVariavel::DeVariavel(v);
}

void Consulta::GravaBlob(int indice, const std::filesystem::path& arquivo) {
    // The whole value is in memory before the file is written; LeBlob hands out at most 32768
    // bytes at a time.
    platform::GravaArquivo(arquivo, ValorCampo(indice).Bytes());
}

namespace {

// An open blob, closed on every way out.
class BlobAberto {
public:
    BlobAberto(isc_db_handle* conexao, isc_tr_handle* transacao, ISC_QUAD id) {
        ISC_STATUS_ARRAY status;
        isc_open_blob2(status, conexao, transacao, &blob_, &id, 0, nullptr);
        detail::Verifica(status);
    }
    ~BlobAberto() {
        if (blob_) {
            ISC_STATUS_ARRAY ignorado;
            isc_close_blob(ignorado, &blob_);
        }
    }
    BlobAberto(const BlobAberto&) = delete;
    BlobAberto& operator=(const BlobAberto&) = delete;
    isc_blob_handle* Handle() { return &blob_; }

private:
    isc_blob_handle blob_ = 0;
};

} // namespace

// recebe is not called past the last row, for a null field or for an empty blob, so the caller
// cannot tell these apart by it.
void Consulta::LeBlob(int indice, const std::function<void(std::string_view)>& recebe) {
    if (indice < 0 || indice >= QuantosCampos())
        throw ErroBanco("Field index " + std::to_string(indice) + " out of range");
    if (Fim())
        return;
    const XSQLVAR& v = (*saida_)[indice];
    if ((v.sqltype & 1) && *v.sqlind == -1)
        return;
    if ((v.sqltype & ~1) != SQL_BLOB)
        throw ErroBanco("Field " + NomeCampo(indice) + " is not a blob");
    ISC_QUAD id;
    std::memcpy(&id, v.sqldata, sizeof id);
    BlobAberto blob(detail::PortaConexao::Handle(ConexaoDoComando()),
                    detail::PortaTransacao::Handle(TransacaoDoComando()), id);
    char buffer[32768];
    for (;;) {
        ISC_STATUS_ARRAY status;
        unsigned short lidos = 0;
        ISC_STATUS r = isc_get_segment(status, blob.Handle(), &lidos, sizeof buffer, buffer);
        if (r == isc_segstr_eof)
            break;
        if (r != 0 && r != isc_segment)
            throw ErroBanco(status);
        // The view points into buffer, which the next segment overwrites: a receiver that keeps
        // the bytes must copy them.
        recebe(std::string_view(buffer, lidos));
    }
}

std::vector<InfoColuna> Consulta::Colunas() {
    Prepara();
    // The computed columns of each table the result comes from: one query per table.
    std::map<std::string, std::set<std::string>> computadas;
    auto computadasDe = [&](const std::string& tabela) -> const std::set<std::string>& {
        // Ten columns of one table cost one catalogue query. The returned reference stays valid,
        // because a std::map does not move its elements when others are added.
        auto it = computadas.find(tabela);
        if (it != computadas.end())
            return it->second;
        std::set<std::string> nomes;
        Consulta q(ConexaoDoComando(), &TransacaoDoComando());
        // Catalogue names are blank-padded CHAR; without TRIM the lookup by name would miss.
        q.Adiciona("SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF");
        q.Adiciona("JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE");
        q.Adiciona("WHERE RF.RDB$RELATION_NAME = :TABELA AND F.RDB$COMPUTED_BLR IS NOT NULL");
        q.DefineParametro(0, Valor::DeTexto(tabela));
        for (q.Abre(); !q.Fim(); q.Proximo())
            nomes.insert(q.Texto(0));
        return computadas.emplace(tabela, std::move(nomes)).first->second;
    };
    std::vector<InfoColuna> colunas;
    for (int i = 0; i < QuantosCampos(); ++i) {
        const XSQLVAR& v = (*saida_)[i];
        // relname and sqlname are the base table and column, so a computed column is recognised
        // under an alias too. An expression has no table and counts as not computed.
        std::string tabela =
            platform::DeAnsi(std::string(v.relname, static_cast<std::size_t>(v.relname_length)));
        std::string campo =
            platform::DeAnsi(std::string(v.sqlname, static_cast<std::size_t>(v.sqlname_length)));
        bool computada = !tabela.empty() && !campo.empty() && computadasDe(tabela).count(campo);
        colunas.push_back({NomeCampo(i), computada});
    }
    return colunas;
}

void Consulta::ExigeCampo(const std::string& nome, TipoCampo tipo) {
    campos_.emplace_back(nome, tipo);
}

void Consulta::VerificaCampos() const {
    for (const auto& [nome, tipo] : campos_) {
        const XSQLVAR& v = (*saida_)[IndiceCampo(nome)];
        short t = static_cast<short>(v.sqltype & ~1);
        // Inteiro takes SMALLINT and INTEGER only: NUMERIC(9,2) also arrives as SQL_LONG, but with
        // scale -2, and is refused, as is BIGINT.
        bool ok = tipo == TipoCampo::Inteiro ? (t == SQL_SHORT || t == SQL_LONG) && v.sqlscale == 0
                                             : t == SQL_TEXT || t == SQL_VARYING;
        if (!ok)
            throw ErroBanco("Type mismatch for field '" + nome + "', expecting: " +
                            (tipo == TipoCampo::Inteiro ? "INTEGER" : "VARCHAR") +
                            " actual: " + NomeTipo(v.sqltype, v.sqlscale));
    }
}

} // namespace replicorda::db
