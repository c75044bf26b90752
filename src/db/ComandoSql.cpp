/*
 * Holds a statement's text, client handle, descriptor areas and parameter values, and carries them
 * from text to execution. PreparaTexto turns the text into a handle and fills both areas,
 * DefineParametro stores values on this side only, and LigaParametros copies them into the input
 * area just before an execution. A handle of 0 means not prepared, and a change of text brings it
 * back to 0. The object registers with its connection and transaction, which tell it when they go
 * first; its pointers to them then become null.
 */
#include "db/ComandoSql.h"

#include "db/Conexao.h"
#include "db/ErroBanco.h"
#include "db/TextoSql.h"
#include "db/Transacao.h"
#include "db/detail/ApiFirebird.h"
#include "db/detail/Portas.h"
#include "db/detail/Sqlda.h"
#include "platform/Codificacao.h"
#include "texto/Texto.h"

#include <algorithm>
#include <cstring>

namespace replicorda::db {
namespace {

// Returns an isc_info_sql_stmt_* code, or 0 when the reply does not start with the requested item.
// The reply is one item byte, a two-byte length and then the number, hence the offsets 1 and 3.
int TipoDoComando(isc_stmt_handle* handle) {
    ISC_STATUS_ARRAY status;
    char pedido[] = {isc_info_sql_stmt_type};
    char resposta[16] = {};
    isc_dsql_sql_info(status, handle, sizeof pedido, pedido, sizeof resposta, resposta);
    detail::Verifica(status);
    if (resposta[0] != isc_info_sql_stmt_type)
        return 0;
    short tamanho = static_cast<short>(isc_vax_integer(resposta + 1, 2));
    return static_cast<int>(isc_vax_integer(resposta + 3, tamanho));
}

// Describes into `area`, growing it when the server reports more variables. `descrita`:
// the area was filled already (preparing describes the result into the area it is given).
template <typename Descreve>
void DescreveTudo(detail::Sqlda& area, Descreve descreve, bool descrita = false) {
    if (!descrita)
        descreve(area.Area());
    // The client reports the full count even when the area is too small, but fills only the
    // variables that fit: with room for 10 and 14 described, the area grows to 14 and is described
    // again. Buffers are allocated after that, once types and lengths are final.
    if (area.Descritas() > area.Capacidade()) {
        area.Redimensiona(area.Descritas());
        descreve(area.Area());
    }
    area.AlocaBuffers();
}

} // namespace

ComandoSql::ComandoSql(Conexao& conexao, Transacao* transacao)
    : entrada_(std::make_unique<detail::Sqlda>()), saida_(std::make_unique<detail::Sqlda>()),
      conexao_(&conexao), transacao_(transacao ? transacao : &conexao.TransacaoPadrao()) {
    detail::PortaConexao::Registra(*conexao_, this);
    detail::PortaTransacao::Registra(*transacao_, this);
}

Conexao& ComandoSql::ConexaoDoComando() const {
    if (!conexao_)
        throw ErroBanco("The statement's connection no longer exists");
    return *conexao_;
}

Transacao& ComandoSql::TransacaoDoComando() const {
    if (!transacao_)
        throw ErroBanco("The statement's transaction no longer exists");
    return *transacao_;
}

void ComandoSql::EsqueceConexao() noexcept {
    // The handle is released while conexao_ is still set, since Desprepara asks it whether the
    // attachment is open.
    Desprepara(true);
    handle_ = 0;
    cursorAberto_ = false;
    conexao_ = nullptr;
}

void ComandoSql::EsqueceTransacao() noexcept {
    FechaCursor(true);
    transacao_ = nullptr;
}

ComandoSql::~ComandoSql() {
    // Forced, because a destructor must not throw. A null pointer below means that object was
    // destroyed first and has no list left to leave.
    Desprepara(true);
    if (transacao_)
        detail::PortaTransacao::Esquece(*transacao_, this);
    if (conexao_)
        detail::PortaConexao::Esquece(*conexao_, this);
}

void ComandoSql::Limpa() {
    Fecha();
    Desprepara(false);
    texto_.clear();
    nomes_.clear();
    valores_.clear();
}

void ComandoSql::Adiciona(const std::string& linha) {
    Fecha();
    Desprepara(false);
    texto_ += linha + "\r\n";
    // Names and values go with the old text, so parameters are to be set after the last line is
    // added.
    nomes_.clear();
    valores_.clear();
}

void ComandoSql::DefineTexto(const std::string& texto) {
    Limpa();
    texto_ = texto;
}

void ComandoSql::FechaCursor(bool forcado) {
    if (!cursorAberto_)
        return;
    cursorAberto_ = false;
    ISC_STATUS_ARRAY status;
    if (isc_dsql_free_statement(status, &handle_, DSQL_close) && !forcado)
        throw ErroBanco(status);
}

void ComandoSql::Desprepara(bool forcado) {
    if (!handle_)
        return;
    cursorAberto_ = false;
    ISC_STATUS_ARRAY status;
    // Without an attachment the handle is already gone with it.
    if (conexao_ && conexao_->Aberta() && isc_dsql_free_statement(status, &handle_, DSQL_drop) &&
        !forcado) {
        // Zeroed before throwing, so the object counts as unprepared even when the drop failed.
        handle_ = 0;
        throw ErroBanco(status);
    }
    // Parameter values belong to the text and survive: a query whose transaction ended
    // opens again with the values it was given.
    handle_ = 0;
}

void ComandoSql::PreparaTexto() {
    if (Preparado())
        return;
    if (texto_.empty())
        throw ErroBanco("Cannot prepare an empty statement text");
    auto preparado = PreparaParametros(texto_);
    std::string sql = platform::ParaAnsi(preparado.sql);

    ISC_STATUS_ARRAY status;
    // A local handle is used until every step has succeeded: on a failure the handler below drops
    // it and handle_ stays 0, so Preparado() never reports a half-prepared statement.
    isc_stmt_handle handle = 0;
    isc_dsql_allocate_statement(status, detail::PortaConexao::Handle(ConexaoDoComando()), &handle);
    detail::Verifica(status);
    try {
        saida_->Redimensiona(saida_->Capacidade());
        nomesSaida_.clear();
        isc_dsql_prepare(status, detail::PortaTransacao::Handle(TransacaoDoComando()), &handle, 0,
                         sql.c_str(), 3, saida_->Area());
        detail::Verifica(status);
        DescreveTudo(
            *saida_,
            [&](XSQLDA* area) {
                isc_dsql_describe(status, &handle, 1, area);
                detail::Verifica(status);
            },
            true);
        // The alias is what rows are read by: `SELECT ID AS CODIGO` is found as CODIGO.
        for (int i = 0; i < saida_->Descritas(); ++i)
            nomesSaida_.push_back(platform::DeAnsi(std::string_view(
                (*saida_)[i].aliasname, static_cast<std::size_t>((*saida_)[i].aliasname_length))));
        DescreveTudo(*entrada_, [&](XSQLDA* area) {
            isc_dsql_describe_bind(status, &handle, 1, area);
            detail::Verifica(status);
        });
        tipoComando_ = TipoDoComando(&handle);
        // Every named marker must be a parameter the server sees (a marker inside a PSQL
        // body of DDL text is not one).
        if (entrada_->Descritas() != static_cast<short>(preparado.nomes.size()))
            throw ErroBanco("The statement text names " + std::to_string(preparado.nomes.size()) +
                            " parameters but the server sees " +
                            std::to_string(entrada_->Descritas()));
    } catch (...) {
        ISC_STATUS_ARRAY ignorado;
        isc_dsql_free_statement(ignorado, &handle, DSQL_drop);
        throw;
    }
    handle_ = handle;
    // The same names mean the text was prepared before, and its values are kept. After a text
    // change nomes_ is empty, so a text with two markers starts with two default values.
    if (preparado.nomes != nomes_) {
        nomes_ = std::move(preparado.nomes);
        valores_.assign(nomes_.size(), Valor());
    }
}

int ComandoSql::QuantosParametros() {
    Prepara();
    return static_cast<int>(nomes_.size());
}

const std::string& ComandoSql::NomeParametro(int indice) {
    Prepara();
    return nomes_.at(static_cast<std::size_t>(indice));
}

void ComandoSql::DefineParametro(int indice, const Valor& valor) {
    Prepara();
    valores_.at(static_cast<std::size_t>(indice)) = valor;
}

void ComandoSql::DefineParametro(std::string_view nome, const Valor& valor) {
    Prepara();
    bool achado = false;
    for (std::size_t i = 0; i < nomes_.size(); ++i)
        if (texto::MesmoNomeAscii(nomes_[i], nome)) {
            valores_[i] = valor;
            achado = true;
        }
    if (!achado)
        throw ErroBanco("Parameter '" + std::string(nome) + "' not found");
}

void ComandoSql::LigaParametros() {
    // valores_ and the input area have the same length, as PreparaTexto refuses a text whose
    // marker count differs from the server's.
    for (std::size_t i = 0; i < valores_.size(); ++i) {
        const Valor& valor = valores_[i];
        XSQLVAR& v = (*entrada_)[static_cast<int>(i)];
        if (valor.Nulo()) {
            *v.sqlind = -1;
            continue;
        }
        *v.sqlind = 0;
        const std::string& bytes = valor.Bytes();
        // The value goes in its own type: the server converts it into the parameter's.
        v.sqltype = static_cast<short>(valor.Tipo() | 1);
        // The scale is a power of ten: an integer 1234 with scale -2 reaches the server as 12.34.
        v.sqlscale = valor.Escala();
        switch (valor.Tipo()) {
        case SQL_VARYING:
        case SQL_TEXT: {
            // With its two-byte length prefix the longest text takes 32767 bytes, and the casts to
            // short below cannot overflow.
            if (bytes.size() > 32765)
                throw ErroBanco("A text value is longer than 32765 bytes");
            // Text travels in the connection character set, unless it is binary.
            if ((valor.Subtipo() & 0xFF) != 1)
                v.sqlsubtype = 0;
            else
                v.sqlsubtype = valor.Subtipo();
            // CHAR values go as VARYING too, whose buffer starts with the length: "abc" takes 5
            // bytes, a short holding 3 and then the letters, while sqllen counts only the 3.
            v.sqltype = SQL_VARYING | 1;
            v.sqllen = static_cast<short>(bytes.size());
            char* dados = entrada_->BufferDe(static_cast<int>(i), bytes.size() + sizeof(short));
            short tamanho = static_cast<short>(bytes.size());
            std::memcpy(dados, &tamanho, sizeof tamanho);
            std::memcpy(dados + sizeof tamanho, bytes.data(), bytes.size());
            break;
        }
        // The content goes into a new blob in this transaction, and the input area carries only
        // its id. This happens at each binding, so executing twice writes two blobs.
        case SQL_BLOB: {
            ISC_STATUS_ARRAY status;
            isc_blob_handle blob = 0;
            ISC_QUAD id{};
            isc_create_blob2(status, detail::PortaConexao::Handle(ConexaoDoComando()),
                             detail::PortaTransacao::Handle(TransacaoDoComando()), &blob, &id, 0,
                             nullptr);
            detail::Verifica(status);
            // A segment length is an unsigned short, so the content goes in pieces: 70000 bytes
            // become 32768, 32768 and 4464. An empty value writes no segment.
            for (std::size_t feito = 0; feito < bytes.size();) {
                auto parte =
                    static_cast<unsigned short>(std::min<std::size_t>(bytes.size() - feito, 32768));
                if (isc_put_segment(status, &blob, parte, bytes.data() + feito)) {
                    ISC_STATUS_ARRAY ignorado;
                    isc_cancel_blob(ignorado, &blob);
                    throw ErroBanco(status);
                }
                feito += parte;
            }
            isc_close_blob(status, &blob);
            detail::Verifica(status);
            v.sqlsubtype = valor.Subtipo();
            v.sqllen = sizeof id;
            std::memcpy(entrada_->BufferDe(static_cast<int>(i), sizeof id), &id, sizeof id);
            break;
        }
        default:
            v.sqlsubtype = valor.Subtipo();
            v.sqllen = static_cast<short>(bytes.size());
            std::memcpy(entrada_->BufferDe(static_cast<int>(i), bytes.size()), bytes.data(),
                        bytes.size());
        }
    }
}

} // namespace replicorda::db
