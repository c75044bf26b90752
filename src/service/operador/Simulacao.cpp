/*
 * Walks the station's pending entries with the cycle's own PercorreFila, but under a policy object
 * that only describes and counts them, and then rolls both databases back. For an entry, Conclui
 * composes the outcome text while the results of its statements can still be read, and Depois
 * prints that text and counts the entry. SimulaLote forbids commits before it opens a connection,
 * so the order of its first steps matters. After the walk it reads the policy's counters for the
 * summary and the exit code.
 */
#include "service/operador/Simulacao.h"

#include "service/NovoSQL.h"
#include "service/Rotinas.h"
#include "service/estado/AvaliacaoEstado.h"
#include "service/operador/ConsultaFila.h"

#include <map>
#include <sstream>

namespace replicorda {
namespace {

// The primary-key columns of a PDV table, in key order.
std::vector<std::string> ChavePrimaria(ModuloDados& dados, const std::string& tabela) {
    // Asks Firebird's system tables. RDB$ names are padded with blanks, hence the TRIM, and
    // RDB$FIELD_POSITION gives the key order. The table name is compared exactly, so it must be
    // spelled as the database stores it. A table without a primary key gives an empty list, for
    // which Chave has its own text.
    db::Consulta q(dados.DadosPDV);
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
std::string Chave(ModuloDados& dados, const std::vector<std::string>& colunas) {
    std::string texto;
    for (const auto& coluna : colunas) {
        std::string valor;
        // A key column that cannot be read from the row shows as "?", so that describing an entry
        // does not end the dry run.
        try {
            valor = dados.QueryDados.Texto(std::string_view(coluna));
        } catch (const std::exception&) {
            valor = "?";
        }
        texto += (texto.empty() ? "" : ", ") + coluna + "=" + valor;
    }
    return texto.empty() ? "(the table has no primary key)" : texto;
}

// The dry run's way with each entry: nothing leaves the queue; what happened is described.
class EntradasDaSimulacao : public PoliticaEntradas {
public:
    EntradasDaSimulacao(ContextoCiclo& contexto, std::ostream& saida, Progresso* progresso)
        : contexto_(contexto), saida_(saida), progresso_(progresso) {}

    // This policy never asks for a stop, whatever earlier entries gave.
    bool Continua() override { return true; }
    std::optional<bool> Conclui(const EntradaExportacao& entrada, bool aplicada) override {
        auto& dados = contexto_.dados;
        // Every operation is described, so that a new one cannot go undescribed.
        bool apaga = false;
        switch (OperacaoDaEntrada(entrada.operacao)) {
        case OperacaoEntrada::Apaga:
            apaga = true;
            break;
        case OperacaoEntrada::Atualiza:
            break;
        }
        // A delete is tested before the server query is looked at, so Fim() decides only for an
        // update. An update whose row is gone from the server is described as a delete: with 3
        // rows affected the text is "no such row on the server: would delete 3 rows".
        if (!aplicada) {
            resultado_ = "would fail: " + contexto_.coletor.ErroDaEntrada();
        } else if (apaga || dados.QueryDados.Fim()) {
            resultado_ = std::string(apaga ? "" : "no such row on the server: ") + "would delete " +
                         std::to_string(dados.SQL1.LinhasAfetadas()) + " rows";
        } else {
            // The system tables are asked once per table. An empty key list is stored too, so a
            // table without a key is not looked up again.
            if (!chaves_.contains(entrada.tabela))
                chaves_[entrada.tabela] = ChavePrimaria(dados, entrada.tabela);
            resultado_ = "would update/insert " + Chave(dados, chaves_[entrada.tabela]);
            // Once set it stays set. Only an applied update or insert in PRODUTOS sets it; a
            // delete there takes the branch above.
            produtos = produtos || entrada.tabela == "PRODUTOS";
        }
        return aplicada;
    }
    // The conditional picks one of the two counters and the increment acts on that counter itself.
    // The entry's code comes from the queue query's current row, so the query must still stand on
    // this entry. An empty operation is printed as "-".
    void Depois(const EntradaExportacao& entrada, bool aplicada) override {
        (aplicada ? aplicariam : falhariam)++;
        const std::string codigo = contexto_.dados.QDadosExportacaoEXP_CODIGO.ComoTexto();
        // The queue's and the databases' texts, escaped: they reach a terminal.
        Escreve("entry " + codigo + ": " +
                TextoSeguro(entrada.tabela + " " +
                            (entrada.operacao.empty() ? "-" : entrada.operacao) + " " +
                            entrada.conteudo) +
                "\n    " + TextoSeguro(resultado_));
    }

    int aplicariam = 0, falhariam = 0;
    bool produtos = false;

private:
    void Escreve(const std::string& linha) {
        // With a progress display the entry's lines go through it and not to saida_, so that one
        // writer controls the terminal line.
        if (progresso_)
            progresso_->Acima(linha);
        else
            saida_ << linha << "\n";
    }

    ContextoCiclo& contexto_;
    std::ostream& saida_;
    Progresso* progresso_;
    // Key columns by table name, filled by Conclui when a table is first needed.
    std::map<std::string, std::vector<std::string>> chaves_;
    // Carries the description from Conclui to Depois, so it holds one entry at a time.
    std::string resultado_;
};

} // namespace

// Throws when a database cannot be opened or the station has no register; failing entries do not
// throw but are counted and make the result 1.
int SimulaLote(TTavReplicorda& servico, std::ostream& saida, Progresso* progresso) {
    auto& contexto = servico.Contexto();
    auto& dados = servico.Dados();
    auto& campos = contexto.campos;
    servico.SilenciaLogs();
    // Before anything is opened: no path below can make a change durable.
    for (db::Transacao* t :
         {&dados.TRServidor, &dados.TRPDV, &dados.TRIniciavel, &dados.TRServidorLeitura})
        t->ProibeCommit();
    campos.Estacao = PegaNomeComputador(servico.Maquina());
    // As a cycle opens them, without the activity-log switch's write-back; a failed opening
    // ends the dry run.
    servico.AbreConexoes(false, [](bool servidor, const std::exception& e) {
        throw std::runtime_error(std::string(servidor ? "cannot open the server database: "
                                                      : "cannot open the PDV database: ") +
                                 e.what());
    });

    // Zero means that no register was found. It is refused before the count below, which selects
    // the entries by this number.
    campos.Caixa = servico.PegaMeuCaixa();
    if (campos.Caixa == 0)
        throw std::runtime_error("the station " + campos.Estacao +
                                 " has no register in PARAMETROSECF of the PDV database");
    const int total = ContaPendentes(contexto, std::to_string(campos.Caixa));
    saida << "Dry run for station " << campos.Estacao << ", register " << campos.Caixa
          << " of branch " << campos.Filial << ": " << total << " entries pending.\n"
          << "(A cycle would first queue and apply a PARAMETROS refresh for the register.)\n"
          << std::flush;

    auto& coletor = servico.Coletor();
    coletor.Inicia();
    coletor.Pendentes(total);
    // The callback keeps the bare pointer, so the progress object must live as long as the
    // collector may call it.
    if (progresso)
        coletor.DefineProgresso([progresso](int feitas, int n) { progresso->Mostra(feitas, n); });

    AbreFila(contexto);
    EntradasDaSimulacao entradas(contexto, saida, progresso);
    PercorreFila(contexto, entradas);
    if (progresso)
        progresso->Termina();
    dados.QDadosExportacao.Fecha();

    // Everything goes back; closing the connections could only roll back too.
    dados.TRPDV.Rollback();
    // The server transaction may not be running at this point, so it is rolled back only when
    // active.
    if (dados.TRServidor.Ativa())
        dados.TRServidor.Rollback();
    dados.DadosServidor.Fecha();
    dados.DadosPDV.Fecha();

    if (entradas.produtos)
        saida << "The product hash would be stamped.\n";
    const int aplicariam = entradas.aplicariam, falhariam = entradas.falhariam;
    // The sum is formed before it is streamed: 5 applied and 2 failed print "7 entries: 5 would
    // apply, 2 would fail", and the function returns 1.
    saida << aplicariam + falhariam << " entries: " << aplicariam << " would apply, " << falhariam
          << " would fail. Nothing was changed: both databases were rolled back.\n";
    return falhariam ? 1 : 0;
}

} // namespace replicorda
