/*
 * Wires up the service's database objects and gives them their fixed settings. The initialisers
 * tie each transaction to a connection, each statement or query to a transaction, and the six
 * field objects to the queue query. The constructor body then sets default transactions, logins
 * and the queue's SELECT, which AbreFila later reopens with new parameters.
 */
#include "service/ModuloDados.h"

namespace replicorda {
namespace {

using db::TipoCampo;

// Read-write: waits on a locked row, for at most `esperaBloqueio` seconds (0: for ever).
db::OpcoesTransacao LeituraEscrita(std::int32_t esperaBloqueio) {
    return {.isolamento = db::Isolamento::LeituraConfirmada,
            .bloqueio = db::Bloqueio::Espera,
            .esperaMaxima = esperaBloqueio};
}

} // namespace

db::OpcoesConexao ModuloDados::LoginPadrao(const std::string& senha,
                                           const std::string& configuracao) {
    return {.usuario = "ZAVRE",
            .senha = senha,
            .conjuntoCaracteres = "WIN1252",
            .configuracaoCliente = configuracao};
}

// Members are initialised in the header's declaration order, whatever the order written here. The
// field objects take QDadosExportacao, so they must stay declared after it.
ModuloDados::ModuloDados(const Configuracao& configuracao)
    : TRServidor(DadosServidor, LeituraEscrita(configuracao.esperaBloqueio)),
      TRPDV(DadosPDV, LeituraEscrita(configuracao.esperaBloqueio)),
      // Fails at once on a lock conflict: never waits.
      TRIniciavel(DadosServidor, {.isolamento = db::Isolamento::LeituraConfirmada,
                                  .bloqueio = db::Bloqueio::SemEspera}),
      // Ends by itself when the last of its queries closes.
      TRServidorLeitura(DadosServidor,
                        {.isolamento = db::Isolamento::LeituraConfirmada,
                         .bloqueio = db::Bloqueio::SemEspera,
                         .acesso = db::Acesso::SomenteLeitura},
                        true),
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
    // MontaUpdateOrInsert and others build queries from a connection alone, naming no transaction;
    // this sets the default for such use.
    DadosServidor.DefineTransacaoPadrao(TRServidor);
    DadosPDV.DefineTransacaoPadrao(TRPDV);
    DadosServidor.DefineOpcoes(
        LoginPadrao(configuracao.senhaPadrao, configuracao.configuracaoCliente));
    DadosPDV.DefineOpcoes(LoginPadrao(configuracao.senhaPadrao));
    // The column names must match those given to the field objects above.
    QDadosExportacao.Adiciona("SELECT EXP_CODIGO,EXP_FILIAL, EXP_CAIXA, EXP_TABELA, "
                              "EXP_OPERACAO, EXP_CONTEUDO FROM EXPORTAPAF");
    QDadosExportacao.Adiciona("WHERE EXP_CAIXA = :CAIXA");
    QDadosExportacao.Adiciona("AND EXP_FILIAL = :FILIAL");
    // Entries come out oldest first, and the code breaks ties: with equal date and time, 7 is
    // applied before 8. Without this order, a deletion could run before the earlier update of the
    // same row.
    QDadosExportacao.Adiciona("ORDER BY EXP_DATA, EXP_HORA, EXP_CODIGO");
}

} // namespace replicorda
