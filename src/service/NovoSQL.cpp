/*
 * Applies the changes queued in the server's EXPORTAPAF table to the DadosPDV database. AbreFila
 * opens the queue for one register and branch, and PercorreFila walks it, handing each entry to
 * AplicaEntrada, which deletes rows or copies one from the server through a cached UPDATE OR
 * INSERT. Failures while applying an entry are logged and mostly come back as false, and the
 * policy object decides whether the entry is concluded or postponed. The statements in
 * ContextoCiclo are shared, so each function closes or resets the one it needs before using it.
 */
#include "service/NovoSQL.h"

#include "db/ErroBanco.h"
#include "db/TextoSql.h"
#include "service/LeituraServidor.h"
#include "service/Rotinas.h"

#include <stdexcept>

namespace replicorda {

using db::LiteralSql;

namespace {

// The batch must know when an entry met a row that a till holds locked.
void NotaConflito(ContextoCiclo& contexto, const std::exception& e) {
    // The pointer cast gives null for other exceptions, such as the invalid_argument thrown below,
    // so these leave the flag alone. The flag is only set here; PercorreFila clears it before each
    // entry.
    if (const auto* erro = dynamic_cast<const db::ErroBanco*>(&e); erro && erro->ConflitoBloqueio())
        contexto.conflitoDeBloqueio = true;
}

} // namespace

// Strips trailing spaces only, so a padded "D  " becomes the "D" that OperacaoDaEntrada compares
// exactly. For an empty or all-space text find_last_not_of gives npos, npos + 1 wraps to 0, and
// the whole text is erased.
std::string TextoDaFila(const db::CampoConsulta& campo) {
    std::string texto = campo.ComoTexto();
    texto.erase(texto.find_last_not_of(' ') + 1);
    return texto;
}

// Builds the statement from the columns the DadosPDV table really has: columns A and B of table T
// give "UPDATE OR INSERT INTO T(A,B) VALUES (:A,:B)". With no MATCHING clause, Firebird finds the
// existing row by primary key, so the table needs one.
std::string MontaUpdateOrInsert(ContextoCiclo& contexto, const std::string& tabela) {
    std::string colunas = "UPDATE OR INSERT INTO " + tabela + "(";
    std::string valores = ") VALUES (";
    {
        db::Consulta consulta(contexto.dados.DadosPDV);
        consulta.Adiciona("SELECT * FROM " + tabela);
        // A condition that is never true: the query opens without fetching rows, and only its
        // column list is used.
        consulta.Adiciona("WHERE 1 = 2");
        consulta.Abre();
        for (const auto& coluna : consulta.Colunas()) {
            // Firebird refuses writes to computed columns. A column skipped here gets no parameter
            // either, so AtualizaRegistro does not ask the server's row for it.
            if (coluna.computada || NuncaEscrita(coluna.nome))
                continue;
            colunas += coluna.nome + ",";
            valores += ":" + coluna.nome + ",";
        }
    }
    // Each text ends in the comma of its last column. This counts on at least one column having
    // been kept.
    colunas.pop_back();
    valores.pop_back();
    return colunas + valores + ")";
}

// Returns the SELECT for the server and makes the cache ready with the matching upsert, which
// AtualizaRegistro then takes from Upsert(). An empty result means the table has no replication
// source.
std::string MontaSQL(ContextoCiclo& contexto, const std::string& tabela,
                     const std::string& clausula) {
    const FonteReplicacao* fonte = FonteDaTabela(tabela);
    if (!fonte)
        return "";
    std::string select = TextoConsultaFonte(*fonte, clausula, contexto.campos.Filial);
    const std::string pdv = fonte->tabela;
    contexto.cache.Carrega(pdv, [&] { return MontaUpdateOrInsert(contexto, pdv); });
    return select;
}

bool AtualizaRegistro(ContextoCiclo& contexto, const std::string& tabela,
                      const std::string& clausula) {
    // These calls stand outside the try: an exception from them reaches the caller instead of
    // becoming a logged false.
    contexto.dados.QueryDados.Fecha();
    contexto.dados.QueryDados.Limpa();
    contexto.cache.FechaLeitura();
    try {
        auto select = MontaSQL(contexto, tabela, clausula);
        if (select.empty())
            throw std::invalid_argument(tabela + " is not a table that replication knows");
        auto& consulta = AbreLeituraServidor(contexto, tabela, clausula, select);
        // The server no longer has the row, so the queued update turns into a deletion with the
        // same clause.
        if (consulta.Fim())
            return ApagaRegistro(contexto, tabela, clausula);
        // Values are matched by parameter name, not position, so the SELECT must supply a column
        // for each upsert parameter but may order them freely. The loop runs over parameters, not
        // rows: only the current row is copied.
        auto& upsert = contexto.cache.Upsert();
        for (int i = 0; i < upsert.QuantosParametros(); ++i)
            upsert.DefineParametro(i, consulta.ValorCampo(upsert.NomeParametro(i)));
        upsert.Executa();
        contexto.logs.GravaAtividade("Atualizado Registro " + tabela +
                                     "\t\t\tCláusula: " + clausula);
        return true;
    } catch (const std::exception& e) {
        NotaConflito(contexto, e);
        contexto.logs.GravaErro(tabela, e.what(), "Incluindo " + clausula);
        return false;
    }
}

bool ApagaRegistro(ContextoCiclo& contexto, const std::string& tabela,
                   const std::string& clausula) {
    auto& sql1 = contexto.dados.SQL1;
    try {
        // The table name and clause are joined into the SQL text, since a parameter cannot stand
        // for either. All three checks come before SQL1 is touched, and a refusal is logged like a
        // database error.
        if (!EhIdentificador(tabela))
            throw std::invalid_argument("'" + tabela + "' is not a table name");
        if (EhTabelaDoSistema(tabela))
            throw std::invalid_argument("'" + tabela + "' is a table of Firebird itself");
        // With an empty clause the statement would be a bare DELETE FROM, which empties the table.
        if (!TemCondicao(clausula))
            throw std::invalid_argument("The clause has no condition: a deletion must begin "
                                        "with WHERE (WHERE 1 = 1 for every row)");
        sql1.Fecha();
        sql1.Limpa();
        sql1.Adiciona("DELETE FROM " + tabela);
        sql1.Adiciona(clausula);
        // Matching no row is not an error in SQL, so deleting a row that is already gone still
        // returns true.
        sql1.Executa();
        contexto.logs.GravaAtividade("Apagado Registro " + tabela + "\t\t\tCláusula: " + clausula);
        return true;
    } catch (const std::exception& e) {
        NotaConflito(contexto, e);
        contexto.logs.GravaErro(tabela, e.what(), "Apagando " + clausula);
        return false;
    }
}

// A failure to read the hash goes to the caller; a failure to store it is only logged.
void AtualizaMD5Produtos(ContextoCiclo& contexto) {
    auto& dados = contexto.dados;
    std::string hash;
    {
        db::Consulta consulta(dados.DadosPDV);
        consulta.Adiciona("SELECT RESULTADO FROM CHECAHASHPRODUTOS");
        consulta.Abre();
        hash = consulta.Texto(0);
    }
    // The transaction may already be open with earlier work, which the commit below then makes
    // permanent too.
    if (!dados.TRPDV.Ativa())
        dados.TRPDV.Inicia();
    try {
        auto& sql1 = dados.SQL1;
        sql1.Fecha();
        sql1.Limpa();
        sql1.Adiciona("UPDATE PARAMETROSECF SET MD5_PRODUTOS = " + LiteralSql(hash));
        sql1.Adiciona("WHERE ECF_ESTACAO = " + LiteralSql(PegaNomeComputador(contexto.maquina)));
        sql1.Executa();
        // Commits but keeps the transaction active. The collector is told only afterwards, so a
        // failed update or commit is not reported as stamped.
        dados.TRPDV.CommitRetaining();
        contexto.coletor.HashCarimbado();
    } catch (const std::exception& e) {
        contexto.logs.GravaErro("PRODUTOS", e.what(), "");
    }
}

void ExecutaApagaExporta(ContextoCiclo& contexto, const std::string& codigoText,
                         const std::string& filialText, const std::string& caixaText) {
    auto& sql = contexto.dados.SQLServidor;
    // One text with parameters: prepared by the first deletion on this connection and
    // executed again for every entry after it.
    static constexpr const char* apaga = "DELETE FROM EXPORTAPAF\r\n"
                                         "WHERE EXP_CODIGO = :EXP_CODIGO\r\n"
                                         "AND EXP_FILIAL = :EXP_FILIAL\r\n"
                                         "AND EXP_CAIXA = :EXP_CAIXA\r\n";
    // Setting the text again for each entry would lose the prepared statement; it is set only when
    // SQLServidor holds another one.
    if (sql.Texto() != apaga)
        sql.DefineTexto(apaga);
    // Indexes follow the order of the placeholders in the text: 0 code, 1 branch, 2 register.
    // Reordering the conditions means reordering these lines.
    sql.DefineParametro(0, db::Valor::DeTexto(codigoText));
    sql.DefineParametro(1, db::Valor::DeTexto(filialText));
    sql.DefineParametro(2, db::Valor::DeTexto(caixaText));
    sql.Executa();
}

std::string LinhaApagaExporta(const std::string& codigoText, const std::string& filialText,
                              const std::string& caixaText) {
    return "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE EXP_CODIGO = " + codigoText +
           " AND EXP_FILIAL = " + filialText + " AND EXP_CAIXA = " + caixaText;
}

// Turns an exception from the deletion into a logged false, for callers that handle one entry at a
// time.
bool ApagaExporta(ContextoCiclo& contexto, const std::string& codigoText,
                  const std::string& filialText, const std::string& caixaText) {
    try {
        ExecutaApagaExporta(contexto, codigoText, filialText, caixaText);
    } catch (const std::exception& e) {
        std::string tabela;
        // Reading the queue's current row can itself fail; the original error is then still
        // logged, with an empty table name.
        try {
            tabela = TextoDaFila(contexto.dados.QDadosExportacaoEXP_TABELA);
        } catch (const std::exception&) {
        }
        contexto.logs.GravaErro(tabela, e.what(), DetalheApagaExporta);
        return false;
    }
    contexto.logs.GravaAtividade(LinhaApagaExporta(codigoText, filialText, caixaText));
    return true;
}

std::int32_t ContaPendentes(ContextoCiclo& contexto, const std::string& caixaText) {
    auto& q = contexto.dados.QGenServidor;
    q.Fecha();
    q.Limpa();
    q.Adiciona("SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = " + caixaText +
               " AND EXP_FILIAL = " + std::to_string(contexto.campos.Filial));
    q.Prepara();
    q.Abre();
    // COUNT(*) yields one row even for an empty queue, so the value is read without testing for
    // the end.
    const std::int32_t n = q.Inteiro(0);
    // The query runs in TRServidorLeitura, which ends when its last query closes; left open, it
    // would keep that transaction alive.
    q.Fecha();
    return n;
}

// Only an exact "D" deletes; any other text, even an empty one, counts as an update.
OperacaoEntrada OperacaoDaEntrada(const std::string& letra) {
    return letra == "D" ? OperacaoEntrada::Apaga : OperacaoEntrada::Atualiza;
}

// The entry's content is the WHERE clause itself, passed on unchanged.
bool AplicaEntrada(ContextoCiclo& contexto, const EntradaExportacao& entrada) {
    switch (OperacaoDaEntrada(entrada.operacao)) {
    case OperacaoEntrada::Apaga:
        return ApagaRegistro(contexto, entrada.tabela, entrada.conteudo);
    case OperacaoEntrada::Atualiza:
        return AtualizaRegistro(contexto, entrada.tabela, entrada.conteudo);
    }
    return false;
}

void AbreFila(ContextoCiclo& contexto) {
    auto& fila = contexto.dados.QDadosExportacao;
    fila.Fecha();
    fila.DefineParametro("CAIXA", db::Valor::DeInteiro(contexto.campos.Caixa));
    fila.DefineParametro("FILIAL", db::Valor::DeInteiro(contexto.campos.Filial));
    // New parameter values do not need a new prepare, so later openings reuse the first one.
    if (!fila.Preparado())
        fila.Prepara();
    fila.Abre();
}

void PercorreFila(ContextoCiclo& contexto, PoliticaEntradas& politica) {
    auto& dados = contexto.dados;
    auto& fila = dados.QDadosExportacao;
    // The policy is asked before each entry; when it stops, the remaining rows stay in the queue.
    while (!fila.Fim() && politica.Continua()) {
        // The field objects show the query's current row, so the values are copied before anything
        // moves on.
        EntradaExportacao entrada;
        entrada.tabela = TextoDaFila(dados.QDadosExportacaoEXP_TABELA);
        entrada.conteudo = TextoDaFila(dados.QDadosExportacaoEXP_CONTEUDO);
        entrada.operacao = TextoDaFila(dados.QDadosExportacaoEXP_OPERACAO);
        entrada.codigo = dados.QDadosExportacaoEXP_CODIGO.ComoInteiro();
        entrada.filial = dados.QDadosExportacaoEXP_FILIAL.ComoInteiro();
        entrada.caixa = dados.QDadosExportacaoEXP_CAIXA.ComoInteiro();
        contexto.coletor.InicioEntrada(entrada.codigo, entrada.filial, entrada.caixa,
                                       entrada.tabela, entrada.operacao, entrada.conteudo);
        contexto.conflitoDeBloqueio = false;
        // The error log writes an entry's repeated failure once a day.
        Logs::EntradaFila falhas(contexto.logs, {entrada.codigo, entrada.filial, entrada.caixa},
                                 entrada.tabela);
        const bool aplicada = AplicaEntrada(contexto, entrada);
        if (const auto concluida = politica.Conclui(entrada, aplicada))
            contexto.coletor.FimEntrada(*concluida);
        else {
            contexto.coletor.AdiaEntrada();
            // Without this, the destructor of falhas would forget the entry's earlier failure, and
            // the same error would be logged again that day.
            falhas.Adia();
        }
        // Runs while falhas is still alive, so an error logged here is still counted as this
        // entry's.
        politica.Depois(entrada, aplicada);
        fila.Proximo();
    }
}

} // namespace replicorda
