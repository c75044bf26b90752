#include "db/Consulta.h"

#include "db/Conexao.h"
#include "db/ErroBanco.h"
#include "db/TextoSql.h"
#include "db/Transacao.h"
#include "platform/Arquivos.h"

#include <cstring>

namespace replicorda::db {
namespace {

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
    try {
        Fecha();
    } catch (...) {
    }
}

Transacao& Consulta::PreparaConexaoETransacao() {
    if (!Conexao_().Aberta())
        Conexao_().Abre();
    Transacao_().IniciaAutomaticamente();
    return Transacao_();
}

void Consulta::Prepara() {
    if (Preparado())
        return;
    Transacao& transacao = PreparaConexaoETransacao();
    try {
        PreparaTexto();
    } catch (...) {
        transacao.VerificaFimAutomatico();
        throw;
    }
    transacao.VerificaFimAutomatico();
}

void Consulta::Abre() {
    if (aberta_)
        return;
    Transacao& transacao = PreparaConexaoETransacao();
    try {
        PreparaTexto();
        VerificaCampos();
        LigaParametros();
        ISC_STATUS_ARRAY status;
        isc_dsql_execute(status, transacao.Handle(), &handle_, 1, entrada_.Area());
        Verifica(status);
        cursorAberto_ = true;
        aberta_ = true;
        linhas_ = 0;
        fim_ = false;
        Busca();
    } catch (...) {
        try {
            Fecha();
        } catch (...) {
        }
        transacao.VerificaFimAutomatico();
        throw;
    }
}

bool Consulta::Busca() {
    if (fim_)
        return false;
    ISC_STATUS_ARRAY status;
    ISC_STATUS r = isc_dsql_fetch(status, &handle_, 1, saida_.Area());
    if (r == 100) {
        fim_ = true;
        return false;
    }
    Verifica(status);
    ++linhas_;
    return true;
}

void Consulta::Fecha() {
    if (!aberta_)
        return;
    aberta_ = false;
    fim_ = true;
    FechaCursor(false);
    Transacao_().VerificaFimAutomatico();
}

void Consulta::Primeiro() {
    if (aberta_ && linhas_ <= 1)
        return;
    Fecha();
    Abre();
}

void Consulta::Proximo() {
    if (!aberta_)
        throw ErroBanco("The query is not open");
    Busca();
}

int Consulta::IndiceCampo(std::string_view nome) const {
    for (int i = 0; i < QuantosCampos(); ++i)
        if (MesmoNome(NomeCampo(i), nome))
            return i;
    throw ErroBanco("Field '" + std::string(nome) + "' not found");
}

std::string Consulta::NomeCampo(int indice) const {
    const XSQLVAR& v = saida_[indice];
    return std::string(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
}

std::string Consulta::ConteudoBlob(const XSQLVAR& variavel) {
    ISC_QUAD id;
    std::memcpy(&id, variavel.sqldata, sizeof id);
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    isc_open_blob2(status, Conexao_().Handle(), Transacao_().Handle(), &blob, &id, 0, nullptr);
    Verifica(status);
    std::string conteudo;
    char buffer[32768];
    for (;;) {
        unsigned short lidos = 0;
        ISC_STATUS r = isc_get_segment(status, &blob, &lidos, sizeof buffer, buffer);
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
    Verifica(status);
    return conteudo;
}

Valor Consulta::ValorCampo(int indice) {
    if (indice < 0 || indice >= QuantosCampos())
        throw ErroBanco("Field index " + std::to_string(indice) + " out of range");
    if (Fim())
        return Valor();
    const XSQLVAR& v = saida_[indice];
    bool nulo = (v.sqltype & 1) && *v.sqlind == -1;
    if ((v.sqltype & ~1) == SQL_BLOB && !nulo)
        return Valor::DeVariavel(v, ConteudoBlob(v));
    return Valor::DeVariavel(v);
}

void Consulta::GravaBlob(int indice, const std::filesystem::path& arquivo) {
    plataforma::GravaArquivo(arquivo, ValorCampo(indice).Bytes());
}

std::vector<InfoColuna> Consulta::Colunas() {
    Prepara();
    std::vector<InfoColuna> colunas;
    for (int i = 0; i < QuantosCampos(); ++i) {
        const XSQLVAR& v = saida_[i];
        InfoColuna coluna{NomeCampo(i), false};
        std::string tabela(v.relname, static_cast<std::size_t>(v.relname_length));
        std::string campo(v.sqlname, static_cast<std::size_t>(v.sqlname_length));
        if (!tabela.empty() && !campo.empty()) {
            Consulta computada(Conexao_(), &Transacao_());
            computada.Adiciona("SELECT F.RDB$COMPUTED_BLR FROM RDB$RELATION_FIELDS RF");
            computada.Adiciona("JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE");
            computada.Adiciona(
                "WHERE RF.RDB$RELATION_NAME = :TABELA AND RF.RDB$FIELD_NAME = :CAMPO");
            computada.DefineParametro(0, Valor::DeTexto(tabela));
            computada.DefineParametro(1, Valor::DeTexto(campo));
            computada.Abre();
            coluna.computada = !computada.Fim() && !computada.ValorCampo(0).Nulo();
        }
        colunas.push_back(coluna);
    }
    return colunas;
}

void Consulta::ExigeCampo(const std::string& nome, TipoCampo tipo) {
    campos_.emplace_back(nome, tipo);
}

void Consulta::VerificaCampos() const {
    for (const auto& [nome, tipo] : campos_) {
        const XSQLVAR& v = saida_[IndiceCampo(nome)];
        short t = static_cast<short>(v.sqltype & ~1);
        bool ok = tipo == TipoCampo::Inteiro ? (t == SQL_SHORT || t == SQL_LONG) && v.sqlscale == 0
                                             : t == SQL_TEXT || t == SQL_VARYING;
        if (!ok)
            throw ErroBanco("Type mismatch for field '" + nome + "', expecting: " +
                            (tipo == TipoCampo::Inteiro ? "INTEGER" : "VARCHAR") +
                            " actual: " + NomeTipo(v.sqltype, v.sqlscale));
    }
}

} // namespace replicorda::db
