#include "NovoSQL.h"

#include "Principal.h"

namespace replicorda {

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
        servico.Log().GravaErro(servico.QDadosExportacaoEXP_TABELA.ComoTexto(), e.what(),
                                "Apagando Exporta Paf");
        return false;
    }
    servico.Log().GravaAtividade(
        "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE EXP_CODIGO = " + codigoText +
        " AND EXP_FILIAL = " + filialText + " AND EXP_CAIXA = " + caixaText);
    return true;
}

} // namespace replicorda
