// The synchronisation cycle: one pass of the main loop.

#include "EnderecoBanco.h"
#include "NovoSQL.h"
#include "Principal.h"
#include "Rotinas.h"

#include <cstdint>
#include <exception>

namespace replicorda {
namespace {

// Entries applied between two commits of the batch.
constexpr int EntradasPorBloco = 100;
// How long a cycle that cannot reach the server waits before the next, in milliseconds.
constexpr std::uint32_t EsperaSemServidor = 60000;

} // namespace

void TTavReplicorda::Ciclo(bool pausar) {
    ++ciclos_;
    std::optional<EstadoCiclo> anterior;
    try {
        anterior = EstadoAnterior();
    } catch (const std::exception&) {
        // Writing the record at the cycle's end reports what keeps it from being read.
    }
    coletor_.Inicia(anterior);
    logs_.ApagaDiasAntigos(configuracao_.diasLogs);
    try {
        Sincroniza(pausar);
    } catch (const std::exception& e) {
        ProtegeFila();
        GravaStatus(ResultadoCiclo::Falha, e.what());
        throw;
    } catch (...) {
        ProtegeFila();
        GravaStatus(ResultadoCiclo::Falha, "unknown failure");
        throw;
    }
}

void TTavReplicorda::Sincroniza(bool pausar) {
    DadosServidor.Fecha(db::AoFechar::Confirma);
    const std::string servidor = PegaDadosServidor();
    DadosServidor.DefineTexto(servidor);
    DadosServidor.DefineOpcoes(LoginPadrao(SenhaServidor, configuracao_.configuracaoCliente));
    DadosPDV.Fecha(db::AoFechar::Confirma);
    DadosPDV.DefineTexto(PegaDadosPDV());

    try {
        DadosPDV.Abre();
    } catch (const std::exception& e) {
        // The detail names the file the path came from: SYSEMP.DAT is edited by hand.
        Log().GravaErro("Base do PDV", e.what(),
                        OrigemEndereco(Maquina().PastaExecutavel(), false, DadosPDV.Texto()));
    }
    if (!TRPDV.Ativa())
        TRPDV.Inicia();

    bool servidorAberto = false;
    try {
        DadosServidor.Abre();
        servidorAberto = true;
        coletor_.ServidorAlcancado();
        Log().GravaAtividade("Conectou-se Ao Servidor");
    } catch (const std::exception& e) {
        Log().GravaErro("Base do Servidor", e.what(),
                        OrigemEndereco(Maquina().PastaExecutavel(), true, DadosServidor.Texto()));
    }

    VerificaAtualizacao();

    if (!servidorAberto) {
        Log().GravaAtividade("Sem Dados - Aguardando 1 Minuto");
        FechaConexoes();
        DadosServidor.DefineTexto("");
        DadosPDV.DefineTexto("");
        GravaStatus(ResultadoCiclo::SemServidor);
        Espera(EsperaSemServidor);
        return;
    }

    Caixa = PegaMeuCaixa();
    RegistraAplicacaoPDV();
    IniciaVariaveis(Caixa);
    GeraParametros(std::to_string(Caixa), Filial);
    bool filaPercorrida = true;
    if (ExistemPendentes(std::to_string(Caixa)))
        filaPercorrida = Lote();

    Log().GravaAtividade("Desconectando-se do Servidor");
    FechaConexoes();
    DadosServidor.DefineTexto("");
    DadosPDV.DefineTexto("");
    Log().GravaAtividade("");
    Log().GravaAtividade("");
    ProvaCicloCompleto();
    GravaStatus(filaPercorrida ? ResultadoCiclo::Concluido : ResultadoCiclo::Parado);
    if (pausar)
        Espera(Milissegundos(std::int64_t{SegundosPausa} * 1000));
}

bool TTavReplicorda::Lote() {
    Log().GravaAtividade("Capturando Dados a Serem Importados");
    auto& fila = QDadosExportacao;
    fila.Fecha();
    fila.DefineParametro("CAIXA", db::Valor::DeInteiro(Caixa));
    fila.DefineParametro("FILIAL", db::Valor::DeInteiro(Filial));
    if (!fila.Preparado())
        fila.Prepara();
    fila.Abre();
    ProdutosAlterados = false;
    // Each table's upsert is built and prepared once for the whole batch.
    CacheCiclo::Lote upserts(cache_);
    // After the first lock conflict: an entry on a row a till holds fails at once.
    bool semEspera = false;
    bool parada = false;

    // Block by block: the product hash is stamped after every block that changed products,
    // also one that a failure or a stop ends, and before its commit.
    for (;;) {
        int contagem = 0;
        std::exception_ptr falha;
        try {
            while (contagem < EntradasPorBloco && !fila.Fim()) {
                // A stop is acted on between two entries; the rest stays queued.
                if (ParadaSolicitada()) {
                    parada = true;
                    break;
                }
                const std::string tabela = TextoDaFila(QDadosExportacaoEXP_TABELA);
                const std::string conteudo = TextoDaFila(QDadosExportacaoEXP_CONTEUDO);
                const std::string operacao = TextoDaFila(QDadosExportacaoEXP_OPERACAO);
                coletor_.InicioEntrada(QDadosExportacaoEXP_CODIGO.ComoInteiro(),
                                       QDadosExportacaoEXP_FILIAL.ComoInteiro(),
                                       QDadosExportacaoEXP_CAIXA.ComoInteiro(), tabela, operacao,
                                       conteudo);
                ConflitoDeBloqueio = false;
                // The error log writes an entry's repeated failure once a day.
                const Logs::EntradaFila falhas(logs_, {QDadosExportacaoEXP_CODIGO.ComoInteiro(),
                                                       QDadosExportacaoEXP_FILIAL.ComoInteiro(),
                                                       QDadosExportacaoEXP_CAIXA.ComoInteiro()});
                const bool aplicada = operacao == "D" ? ApagaRegistro(tabela, conteudo)
                                                      : AtualizaRegistro(tabela, conteudo);
                // An entry whose queue deletion was refused stays queued: it counts as failed.
                const bool saiuDaFila =
                    aplicada && ApagaExporta(QDadosExportacaoEXP_CODIGO.ComoTexto(),
                                             QDadosExportacaoEXP_FILIAL.ComoTexto(),
                                             QDadosExportacaoEXP_CAIXA.ComoTexto());
                coletor_.FimEntrada(saiuDaFila);
                if (aplicada && tabela == "PRODUTOS")
                    ProdutosAlterados = true;
                if (ConflitoDeBloqueio && !semEspera) {
                    // A till holds a row: what the batch changed so far must not stay locked
                    // while it goes on, and no later entry may wait for a till again.
                    ConfirmaBloco(true);
                    semEspera = true;
                }
                fila.Proximo();
                ++contagem;
            }
        } catch (...) {
            falha = std::current_exception();
        }
        if (falha || parada || contagem < EntradasPorBloco) {
            if (ProdutosAlterados)
                AtualizaMD5Produtos();
            if (falha)
                std::rethrow_exception(falha);
            break;
        }
        ConfirmaBloco(semEspera);
    }
    if (parada)
        Log().GravaAtividade("Parada Solicitada - Encerrando Lote");

    // A queue entry's deletion becomes durable only after its PDV change did.
    TRPDV.Commit();
    TRServidor.Commit();
    DadosServidor.FechaConsultas();
    DadosPDV.FechaConsultas();
    DadosServidor.Fecha(db::AoFechar::Confirma);
    DadosPDV.Fecha(db::AoFechar::Confirma);
    return !parada;
}

void TTavReplicorda::ConfirmaBloco(bool semEspera) {
    if (ProdutosAlterados)
        AtualizaMD5Produtos();
    ProdutosAlterados = false;
    // The PDV changes first, then the deletions of their queue entries.
    TRPDV.Commit();
    if (semEspera)
        TRPDV.IniciaSemEspera();
    else
        TRPDV.Inicia();
    TRServidor.CommitRetaining();
}

void TTavReplicorda::FechaConexoes() {
    // What the cycle did outside a batch (the session registration, the parameter refresh)
    // ends committed with the connections.
    for (db::Conexao* conexao : {&DadosServidor, &DadosPDV}) {
        conexao->FechaConsultas();
        conexao->ForcaFecha(db::AoFechar::Confirma);
        conexao->Fecha(db::AoFechar::Confirma);
    }
}

void TTavReplicorda::ProtegeFila() noexcept {
    // What was applied before the failure stays applied: the PDV changes commit first, and
    // the queue deletions only once they did. Anything else still active rolls back when
    // the service ends.
    bool pdvDuravel = true;
    if (TRPDV.Ativa()) {
        try {
            TRPDV.Commit();
        } catch (...) {
            pdvDuravel = false;
        }
    }
    if (TRServidor.Ativa()) {
        try {
            if (pdvDuravel)
                TRServidor.Commit();
            else
                TRServidor.Rollback();
        } catch (...) {
            // A deletion that cannot be rolled back now is rolled back by the server once
            // the attachment ends: nothing commits it later.
        }
    }
}

} // namespace replicorda
