#pragma once
// The long-lived database objects of the service, configured once when the service
// object is created: two connections, four transactions, four statements and three
// queries. Declaration order matters: connections outlive their transactions, and
// transactions their statements and queries. The read-write transactions that wait on a
// locked row wait at most the configured lock timeout; the server connection uses the
// configured client configuration.

#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Transacao.h"
#include "service/Configuracao.h"

#include <string>

namespace replicorda {

class ModuloDados {
public:
    // From the settings: the default login password (never logged), the lock timeout and
    // the client configuration.
    explicit ModuloDados(const Configuracao& configuracao);
    ModuloDados(const ModuloDados&) = delete;
    ModuloDados& operator=(const ModuloDados&) = delete;

    // The login of every connection: ZAVRE with `senha` (the default password until the
    // vault gives the server's) in WIN1252, with the client configuration `configuracao`
    // (the server's connection has the configured one).
    static db::OpcoesConexao LoginPadrao(const std::string& senha,
                                         const std::string& configuracao = {});

    db::Conexao DadosServidor;
    db::Conexao DadosPDV;

    db::Transacao TRServidor;
    db::Transacao TRPDV;
    db::Transacao TRIniciavel;
    db::Transacao TRServidorLeitura;

    db::Comando SQL1;
    db::Comando SQLServidor;
    db::Comando SqlParametros;
    db::Comando SQLInicio;

    db::Consulta QueryDados;
    db::Consulta QDadosExportacao;
    db::Consulta QGenServidor;

    db::CampoConsulta QDadosExportacaoEXP_CODIGO;
    db::CampoConsulta QDadosExportacaoEXP_TABELA;
    db::CampoConsulta QDadosExportacaoEXP_OPERACAO;
    db::CampoConsulta QDadosExportacaoEXP_CONTEUDO;
    db::CampoConsulta QDadosExportacaoEXP_FILIAL;
    db::CampoConsulta QDadosExportacaoEXP_CAIXA;
};

} // namespace replicorda
