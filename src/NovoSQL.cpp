#include "NovoSQL.h"

#include "Principal.h"
#include "Rotinas.h"
#include "db/TextoSql.h"

#include <stdexcept>

namespace replicorda {

using db::LiteralSql;

std::string TextoDaFila(const db::CampoConsulta& campo) {
    std::string texto = campo.ComoTexto();
    texto.erase(texto.find_last_not_of(' ') + 1);
    return texto;
}

std::string MontaUpdateOrInsert(const std::string& tabela) {
    std::string colunas = "UPDATE OR INSERT INTO " + tabela + "(";
    std::string valores = ") VALUES (";
    {
        db::Consulta consulta(TavReplicorda().DadosPDV);
        consulta.Adiciona("SELECT * FROM " + tabela);
        consulta.Adiciona("WHERE 1 = 2");
        consulta.Abre();
        for (const auto& coluna : consulta.Colunas()) {
            if (coluna.computada || NuncaEscrita(coluna.nome))
                continue;
            colunas += coluna.nome + ",";
            valores += ":" + coluna.nome + ",";
        }
    }
    colunas.pop_back();
    valores.pop_back();
    return colunas + valores + ")";
}

std::string MontaSQL(const std::string& tabela, const std::string& clausula) {
    const FonteReplicacao* fonte = FonteDaTabela(tabela);
    if (!fonte)
        return "";
    std::string select = TextoConsultaFonte(*fonte, clausula, TavReplicorda().Filial);
    auto& sql1 = TavReplicorda().SQL1;
    sql1.Fecha();
    sql1.Limpa();
    sql1.Adiciona(MontaUpdateOrInsert(fonte->tabela));
    return select;
}

bool AtualizaRegistro(const std::string& tabela, const std::string& clausula) {
    auto& servico = TavReplicorda();
    auto& consulta = servico.QueryDados;
    auto& sql1 = servico.SQL1;
    consulta.Fecha();
    consulta.Limpa();
    try {
        auto select = MontaSQL(tabela, clausula);
        if (select.empty())
            throw std::invalid_argument(tabela + " is not a table that replication knows");
        consulta.DefineTexto(select);
        consulta.Abre();
        if (consulta.Fim())
            return ApagaRegistro(tabela, clausula);
        for (int i = 0; i < sql1.QuantosParametros(); ++i)
            sql1.DefineParametro(i, consulta.ValorCampo(sql1.NomeParametro(i)));
        sql1.Executa();
        servico.Log().GravaAtividade("Atualizado Registro " + tabela +
                                     "\t\t\tCláusula: " + clausula);
        return true;
    } catch (const std::exception& e) {
        servico.Log().GravaErro(tabela, e.what(), "Incluindo " + clausula);
        return false;
    }
}

bool ApagaRegistro(const std::string& tabela, const std::string& clausula) {
    auto& servico = TavReplicorda();
    auto& sql1 = servico.SQL1;
    try {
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
        servico.Log().GravaErro(tabela, e.what(), "Apagando " + clausula);
        return false;
    }
}

void AtualizaMD5Produtos() {
    auto& servico = TavReplicorda();
    std::string hash;
    {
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
        sql.Fecha();
        sql.Limpa();
        sql.Adiciona("DELETE FROM EXPORTAPAF");
        sql.Adiciona("WHERE EXP_CODIGO = " + codigoText);
        sql.Adiciona("AND EXP_FILIAL = " + filialText);
        sql.Adiciona("AND EXP_CAIXA = " + caixaText);
        sql.Executa();
    } catch (const std::exception& e) {
        std::string tabela;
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
