/*
 * Sets up the server and PDV connections, the transactions over them and the queries that the
 * cycle shares. The cycle reads the queue through QDadosExportacao, changes PDV rows in TRPDV and
 * deletes applied entries in TRServidor. Keeping these in separate transactions lets a PDV change
 * be committed before the deletion of its queue entry.
 */
#include "ModuloDados.h"

namespace replicorda {
namespace {

using db::TipoCampo;

// Read-write: waits on a locked row, for at most `esperaBloqueio` seconds (0: for ever).
std::vector<std::string> LeituraEscrita(std::int32_t esperaBloqueio) {
    std::vector<std::string> parametros{"read_committed", "rec_version", "wait"};
    // A negative value counts like 0 and adds no limit; 10 adds "lock_timeout=10".
    if (esperaBloqueio > 0)
        parametros.push_back("lock_timeout=" + std::to_string(esperaBloqueio));
    return parametros;
}

} // namespace

std::vector<std::string> ModuloDados::LoginPadrao(const std::string& senha) {
    return {"user_name=ZAVRE", "password=" + senha, "lc_ctype=WIN1252"};
}

ModuloDados::ModuloDados(const Configuracao& configuracao)
    : TRServidor(DadosServidor, LeituraEscrita(configuracao.esperaBloqueio)),
      TRPDV(DadosPDV, LeituraEscrita(configuracao.esperaBloqueio)),
      // Fails at once on a lock conflict: never waits.
      TRIniciavel(DadosServidor, {"read_committed", "rec_version", "nowait"}),
      // Ends by itself when the last of its queries closes.
      TRServidorLeitura(DadosServidor, {"read_committed", "rec_version", "nowait", "read"}, true),
      SQL1(DadosPDV, &TRPDV), SQLServidor(DadosServidor, &TRServidor),
      SqlParametros(DadosServidor, &TRServidor), SQLInicio(DadosServidor, &TRIniciavel),
      QueryDados(DadosServidor, &TRServidor), QDadosExportacao(DadosServidor, &TRServidorLeitura),
      QGenServidor(DadosServidor, &TRServidorLeitura),
      QDadosExportacaoEXP_CODIGO(QDadosExportacao, "EXP_CODIGO", TipoCampo::Inteiro),
      QDadosExportacaoEXP_TABELA(QDadosExportacao, "EXP_TABELA", TipoCampo::Texto),
      QDadosExportacaoEXP_OPERACAO(QDadosExportacao, "EXP_OPERACAO", TipoCampo::Texto),
      QDadosExportacaoEXP_CONTEUDO(QDadosExportacao, "EXP_CONTEUDO", TipoCampo::Texto),
      QDadosExportacaoEXP_FILIAL(QDadosExportacao, "EXP_FILIAL", TipoCampo::Inteiro),
      QDadosExportacaoEXP_CAIXA(QDadosExportacao, "EXP_CAIXA", TipoCampo::Inteiro) {
    // Queries built from a connection alone, as in MontaUpdateOrInsert, name no transaction and
    // depend on these defaults.
    DadosServidor.DefineTransacaoPadrao(TRServidor);
    DadosPDV.DefineTransacaoPadrao(TRPDV);
    DadosServidor.DefineConfiguracaoCliente(configuracao.configuracaoCliente);
    // Both connections start with the configured password; Sincroniza replaces the server's
    // options, using SenhaServidor, before it opens that connection.
    for (const auto& linha : LoginPadrao(configuracao.senhaPadrao)) {
        DadosServidor.AdicionaParametro(linha);
        DadosPDV.AdicionaParametro(linha);
    }
    QDadosExportacao.Adiciona("SELECT EXP_CODIGO,EXP_FILIAL, EXP_CAIXA, EXP_TABELA, "
                              "EXP_OPERACAO, EXP_CONTEUDO FROM EXPORTAPAF");
    QDadosExportacao.Adiciona("WHERE EXP_CAIXA = :CAIXA");
    QDadosExportacao.Adiciona("AND EXP_FILIAL = :FILIAL");
    // Oldest first, with the code breaking ties within the same time. Lote applies entries in this
    // order, so of two entries for one row the later is applied last.
    QDadosExportacao.Adiciona("ORDER BY EXP_DATA, EXP_HORA, EXP_CODIGO");
}

} // namespace replicorda
