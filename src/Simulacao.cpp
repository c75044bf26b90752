/*
 * Applies the pending queue entries inside transactions that cannot be committed and reports what
 * each one would do. SimulaLote forbids commits, connects both databases, finds the station's
 * register and then passes each entry to AtualizaRegistro or ApagaRegistro. Those routines and
 * this code share the service object: its queries hold the entry and, after the call, the rows
 * found and affected from which the report line is made. Both databases are rolled back at the
 * end. Setup failures leave as exceptions, while failing entries only change the return value to
 * 1.
 */
#include "Simulacao.h"

#include "AvaliacaoEstado.h"
#include "ConsultaFila.h"
#include "NovoSQL.h"
#include "Rotinas.h"
#include "SenhaBanco.h"

#include <map>
#include <sstream>

namespace replicorda {
namespace {

// The primary-key columns of a PDV table, in key order.
std::vector<std::string> ChavePrimaria(TTavReplicorda& servico, const std::string& tabela) {
    // Reads the key from Firebird's system tables, whose names are padded with blanks, hence the
    // TRIM. A key of several columns gives one row for each, ordered by position, and a table
    // without a primary key gives an empty list.
    db::Consulta q(servico.DadosPDV);
    q.Adiciona("SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS C");
    q.Adiciona("JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME");
    q.Adiciona("WHERE C.RDB$RELATION_NAME = :T AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
    q.Adiciona("ORDER BY S.RDB$FIELD_POSITION");
    q.DefineParametro("T", db::Valor::DeTexto(tabela));
    std::vector<std::string> colunas;
    for (q.Abre(); !q.Fim(); q.Proximo())
        colunas.push_back(q.Texto(0));
    return colunas;
}

// "BRR_BARRA=789" from the server row that the upsert used.
std::string Chave(TTavReplicorda& servico, const std::vector<std::string>& colunas) {
    // QueryDados must still stand on the row of the entry just applied, so this has to be called
    // before the next entry. A column that cannot be read from it shows as "?", as in "A=1, B=?",
    // so a report line never stops the run.
    std::string texto;
    for (const auto& coluna : colunas) {
        std::string valor;
        try {
            valor = servico.QueryDados.Texto(std::string_view(coluna));
        } catch (const std::exception&) {
            valor = "?";
        }
        texto += (texto.empty() ? "" : ", ") + coluna + "=" + valor;
    }
    return texto.empty() ? "(the table has no primary key)" : texto;
}

// Sets up and opens both databases. The password has to be fetched before the login options are
// built from it, and both addresses are set before the first connection is opened.
void Conecta(TTavReplicorda& servico) {
    const auto pasta = servico.Maquina().PastaExecutavel();
    const auto servidor = LeEnderecoSysemp(pasta, true);
    servico.SenhaServidor = PegaSenhaBanco(servidor.host, servidor.porta, servico.Configuracoes());
    servico.DadosServidor.DefineTexto(servidor.Texto());
    servico.DadosServidor.DefineOpcoes(ModuloDados::LoginPadrao(
        servico.SenhaServidor, servico.Configuracoes().configuracaoCliente));
    servico.DadosPDV.DefineTexto(LeEnderecoSysemp(pasta, false).Texto());
    try {
        servico.DadosPDV.Abre();
    } catch (const std::exception& e) {
        // The added text says which of the two databases failed, because the library's message
        // alone may not. The caller prints it and ends with code 2.
        throw std::runtime_error(std::string("cannot open the PDV database: ") + e.what());
    }
    servico.TRPDV.Inicia();
    try {
        servico.DadosServidor.Abre();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot open the server database: ") + e.what());
    }
}

} // namespace

int SimulaLote(TTavReplicorda& servico, std::ostream& saida, Progresso* progresso) {
    servico.SilenciaLogs();
    // Before anything is opened: no path below can make a change durable.
    for (db::Transacao* t :
         {&servico.TRServidor, &servico.TRPDV, &servico.TRIniciavel, &servico.TRServidorLeitura})
        t->ProibeCommit();
    servico.Estacao = PegaNomeComputador(servico.Maquina());
    Conecta(servico);

    servico.Caixa = servico.PegaMeuCaixa();
    // A register of 0 means the station is not set up. Stopping here keeps the run from reporting
    // an empty queue as a success.
    if (servico.Caixa == 0)
        throw std::runtime_error("the station " + servico.Estacao +
                                 " has no register in PARAMETROSECF of the PDV database");
    int total = 0;
    {
        // The count has its own query on the read transaction, apart from the batch. COUNT(*)
        // gives exactly one row even for an empty queue, so no end check is needed.
        db::Consulta conta(servico.DadosServidor, &servico.TRServidorLeitura);
        conta.Adiciona(
            "SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = " + std::to_string(servico.Caixa) +
            " AND EXP_FILIAL = " + std::to_string(servico.Filial));
        conta.Abre();
        total = conta.Inteiro(0);
    }
    saida << "Dry run for station " << servico.Estacao << ", register " << servico.Caixa
          << " of branch " << servico.Filial << ": " << total << " entries pending.\n"
          << "(A cycle would first queue and apply a PARAMETROS refresh for the register.)\n"
          << std::flush;

    auto& coletor = servico.Coletor();
    coletor.Inicia();
    coletor.Pendentes(total);
    if (progresso)
        coletor.DefineProgresso([progresso](int feitas, int n) { progresso->Mostra(feitas, n); });
    // While a progress line is on screen, report lines must go through Acima, or the two would
    // overwrite each other.
    auto escreve = [&](const std::string& linha) {
        if (progresso)
            progresso->Acima(linha);
        else
            saida << linha << "\n";
    };

    auto& fila = servico.QDadosExportacao;
    fila.Fecha();
    fila.DefineParametro("CAIXA", db::Valor::DeInteiro(servico.Caixa));
    fila.DefineParametro("FILIAL", db::Valor::DeInteiro(servico.Filial));
    if (!fila.Preparado())
        fila.Prepara();
    fila.Abre();
    // Remembers each table's key columns, so 500 entries for one table ask the system tables once.
    std::map<std::string, std::vector<std::string>> chaves;
    int aplicariam = 0, falhariam = 0;
    bool produtos = false;
    while (!fila.Fim()) {
        const std::string tabela = TextoDaFila(servico.QDadosExportacaoEXP_TABELA);
        const std::string operacao = TextoDaFila(servico.QDadosExportacaoEXP_OPERACAO);
        const std::string clausula = TextoDaFila(servico.QDadosExportacaoEXP_CONTEUDO);
        const std::string codigo = servico.QDadosExportacaoEXP_CODIGO.ComoTexto();
        // Opens the entry in the collector before it is applied, so that ErroDaEntrada() below
        // returns the error of this entry.
        coletor.InicioEntrada(servico.QDadosExportacaoEXP_CODIGO.ComoInteiro(),
                              servico.QDadosExportacaoEXP_FILIAL.ComoInteiro(),
                              servico.QDadosExportacaoEXP_CAIXA.ComoInteiro(), tabela, operacao,
                              clausula);
        // Only "D" deletes. Any other operation, an empty one included, is handled as an update or
        // insert.
        const bool apaga = operacao == "D";
        const bool aplicada =
            apaga ? ApagaRegistro(tabela, clausula) : AtualizaRegistro(tabela, clausula);
        std::string resultado;
        if (!aplicada) {
            // The failure is tested first because the row counts and QueryDados mean something
            // only after a successful call. An update whose server query is at its end found no
            // row there, so it is reported as a delete, for example "no such row on the server:
            // would delete 1 rows".
            resultado = "would fail: " + coletor.ErroDaEntrada();
        } else if (apaga || servico.QueryDados.Fim()) {
            resultado = std::string(apaga ? "" : "no such row on the server: ") + "would delete " +
                        std::to_string(servico.SQL1.LinhasAfetadas()) + " rows";
        } else {
            if (!chaves.contains(tabela))
                chaves[tabela] = ChavePrimaria(servico, tabela);
            resultado = "would update/insert " + Chave(servico, chaves[tabela]);
            produtos = produtos || tabela == "PRODUTOS";
        }
        coletor.FimEntrada(aplicada);
        (aplicada ? aplicariam : falhariam)++;
        // The queue's and the databases' texts, escaped: they reach a terminal.
        escreve("entry " + codigo + ": " +
                TextoSeguro(tabela + " " + (operacao.empty() ? "-" : operacao) + " " + clausula) +
                "\n    " + TextoSeguro(resultado));
        fila.Proximo();
    }
    if (progresso)
        progresso->Termina();
    fila.Fecha();

    // Everything goes back; closing the connections could only roll back too.
    servico.TRPDV.Rollback();
    // Conecta starts TRPDV itself but not TRServidor, so only this one may be inactive and needs
    // the test.
    if (servico.TRServidor.Ativa())
        servico.TRServidor.Rollback();
    servico.DadosServidor.Fecha();
    servico.DadosPDV.Fecha();

    if (produtos)
        saida << "The product hash would be stamped.\n";
    saida << aplicariam + falhariam << " entries: " << aplicariam << " would apply, " << falhariam
          << " would fail. Nothing was changed: both databases were rolled back.\n";
    // An empty queue has no failures and returns 0.
    return falhariam ? 1 : 0;
}

} // namespace replicorda
