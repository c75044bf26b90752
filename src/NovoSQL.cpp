/*
 * Applies queue entries to the PDV database and removes them from the server's queue. An update
 * entry becomes a server SELECT plus an upsert derived from the PDV table's own columns; the first
 * row read feeds the upsert, and finding no row turns the update into a deletion. The functions
 * share the service object's queries and transactions. Those that handle an entry log a failure
 * and return false, so a batch can go on, and they leave committing to it; the product hash stamp
 * commits TRPDV itself.
 */
#include "NovoSQL.h"

#include "Principal.h"
#include "Rotinas.h"
#include "db/ErroBanco.h"
#include "db/TextoSql.h"

#include <stdexcept>

namespace replicorda {

using db::LiteralSql;

namespace {

// The batch must know when an entry met a row that a till holds locked.
void NotaConflito(TTavReplicorda& servico, const std::exception& e) {
    // Other exceptions leave the flag alone. Lote clears it before each entry and reads it
    // afterwards, to commit early and stop waiting for locks.
    if (const auto* erro = dynamic_cast<const db::ErroBanco*>(&e); erro && erro->ConflitoBloqueio())
        servico.ConflitoDeBloqueio = true;
}

} // namespace

std::string TextoDaFila(const db::CampoConsulta& campo) {
    std::string texto = campo.ComoTexto();
    // For an all-blank value find_last_not_of gives npos, and npos + 1 is 0, so the text becomes
    // empty. "D  " becomes "D", which Lote's comparison needs.
    texto.erase(texto.find_last_not_of(' ') + 1);
    return texto;
}

std::string MontaUpdateOrInsert(const std::string& tabela) {
    // With no MATCHING clause, Firebird finds the row to update by primary key, so the PDV table
    // must have one.
    std::string colunas = "UPDATE OR INSERT INTO " + tabela + "(";
    std::string valores = ") VALUES (";
    {
        db::Consulta consulta(TavReplicorda().DadosPDV);
        consulta.Adiciona("SELECT * FROM " + tabela);
        // Matches no row: only the column descriptions are wanted.
        consulta.Adiciona("WHERE 1 = 2");
        consulta.Abre();
        for (const auto& coluna : consulta.Colunas()) {
            if (coluna.computada || NuncaEscrita(coluna.nome))
                continue;
            colunas += coluna.nome + ",";
            valores += ":" + coluna.nome + ",";
        }
    }
    // Each column left a comma behind: "T(A,B," becomes "T(A,B".
    colunas.pop_back();
    valores.pop_back();
    return colunas + valores + ")";
}

std::string MontaSQL(const std::string& tabela, const std::string& clausula) {
    const FonteReplicacao* fonte = FonteDaTabela(tabela);
    if (!fonte)
        return "";
    std::string select = TextoConsultaFonte(*fonte, clausula, TavReplicorda().Filial);
    // The upsert is built with the catalogue's table name, not the caller's text.
    const std::string pdv = fonte->tabela;
    TavReplicorda().Cache().Carrega(pdv, [&] { return MontaUpdateOrInsert(pdv); });
    return select;
}

bool AtualizaRegistro(const std::string& tabela, const std::string& clausula) {
    auto& servico = TavReplicorda();
    auto& consulta = servico.QueryDados;
    consulta.Fecha();
    consulta.Limpa();
    try {
        auto select = MontaSQL(tabela, clausula);
        // For an unknown table MontaSQL leaves the earlier upsert current; throwing here keeps
        // this entry from running it.
        if (select.empty())
            throw std::invalid_argument(tabela + " is not a table that replication knows");
        consulta.DefineTexto(select);
        consulta.Abre();
        // A row gone from the server must go here too: the same clause now selects the PDV rows to
        // delete.
        if (consulta.Fim())
            return ApagaRegistro(tabela, clausula);
        auto& upsert = servico.Cache().Upsert();
        // Bound by name, so the column order of the server's SELECT need not match the PDV
        // table's.
        for (int i = 0; i < upsert.QuantosParametros(); ++i)
            upsert.DefineParametro(i, consulta.ValorCampo(upsert.NomeParametro(i)));
        upsert.Executa();
        servico.Log().GravaAtividade("Atualizado Registro " + tabela +
                                     "\t\t\tCláusula: " + clausula);
        return true;
    } catch (const std::exception& e) {
        NotaConflito(servico, e);
        servico.Log().GravaErro(tabela, e.what(), "Incluindo " + clausula);
        return false;
    }
}

bool ApagaRegistro(const std::string& tabela, const std::string& clausula) {
    auto& servico = TavReplicorda();
    auto& sql1 = servico.SQL1;
    try {
        // Both texts are pasted into the statement, so they are checked before SQL1 is touched; a
        // DELETE without a condition would empty the table.
        if (!EhIdentificador(tabela))
            throw std::invalid_argument("'" + tabela + "' is not a table name");
        if (EhTabelaDoSistema(tabela))
            throw std::invalid_argument("'" + tabela + "' is a table of Firebird itself");
        if (!TemCondicao(clausula))
            throw std::invalid_argument("The clause has no condition: a deletion must begin "
                                        "with WHERE (WHERE 1 = 1 for every row)");
        sql1.Fecha();
        sql1.Limpa();
        sql1.Adiciona("DELETE FROM " + tabela);
        sql1.Adiciona(clausula);
        sql1.Executa();
        servico.Log().GravaAtividade("Apagado Registro " + tabela + "\t\t\tCláusula: " + clausula);
        return true;
    } catch (const std::exception& e) {
        NotaConflito(servico, e);
        servico.Log().GravaErro(tabela, e.what(), "Apagando " + clausula);
        return false;
    }
}

void AtualizaMD5Produtos() {
    auto& servico = TavReplicorda();
    std::string hash;
    {
        // Outside the try below: a failure to read the hash goes to the caller, while a failure to
        // stamp it is only logged.
        db::Consulta consulta(servico.DadosPDV);
        consulta.Adiciona("SELECT RESULTADO FROM CHECAHASHPRODUTOS");
        consulta.Abre();
        hash = consulta.Texto(0);
    }
    if (!servico.TRPDV.Ativa())
        servico.TRPDV.Inicia();
    try {
        auto& sql1 = servico.SQL1;
        sql1.Fecha();
        sql1.Limpa();
        sql1.Adiciona("UPDATE PARAMETROSECF SET MD5_PRODUTOS = " + LiteralSql(hash));
        sql1.Adiciona("WHERE ECF_ESTACAO = " + LiteralSql(PegaNomeComputador(servico.Maquina())));
        sql1.Executa();
        // Rows the batch has changed so far become durable too, since they share TRPDV; retaining
        // keeps the transaction open for the work that follows.
        servico.TRPDV.CommitRetaining();
        servico.Coletor().HashCarimbado();
    } catch (const std::exception& e) {
        servico.Log().GravaErro("PRODUTOS", e.what(), "");
    }
}

bool ApagaExporta(const std::string& codigoText, const std::string& filialText,
                  const std::string& caixaText) {
    auto& servico = TavReplicorda();
    auto& sql = servico.SQLServidor;
    try {
        // One text with parameters: prepared by the first deletion on this connection and
        // executed again for every entry after it.
        static constexpr const char* apaga = "DELETE FROM EXPORTAPAF\r\n"
                                             "WHERE EXP_CODIGO = :EXP_CODIGO\r\n"
                                             "AND EXP_FILIAL = :EXP_FILIAL\r\n"
                                             "AND EXP_CAIXA = :EXP_CAIXA\r\n";
        if (sql.Texto() != apaga)
            sql.DefineTexto(apaga);
        // The positions follow the order of the parameters in the text above.
        sql.DefineParametro(0, db::Valor::DeTexto(codigoText));
        sql.DefineParametro(1, db::Valor::DeTexto(filialText));
        sql.DefineParametro(2, db::Valor::DeTexto(caixaText));
        sql.Executa();
    } catch (const std::exception& e) {
        std::string tabela;
        // Reading the queue row can fail as well; the entry is then logged without a table name,
        // so the first error is not lost.
        try {
            tabela = TextoDaFila(servico.QDadosExportacaoEXP_TABELA);
        } catch (const std::exception&) {
        }
        servico.Log().GravaErro(tabela, e.what(), "Apagando Exporta Paf");
        return false;
    }
    servico.Log().GravaAtividade(
        "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE EXP_CODIGO = " + codigoText +
        " AND EXP_FILIAL = " + filialText + " AND EXP_CAIXA = " + caixaText);
    return true;
}

} // namespace replicorda
