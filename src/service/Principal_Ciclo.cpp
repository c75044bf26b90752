// The synchronisation cycle: one pass of the main loop.

#include "platform/ControladorServico.h"
#include "service/EnderecoBanco.h"
#include "service/ExclusoesDoBloco.h"
#include "service/LinhasRetidas.h"
#include "service/NovoSQL.h"
#include "service/Principal.h"
#include "service/Rotinas.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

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

bool TTavReplicorda::AbreConexoes(bool lerInterruptor, const FalhaConexao& falhou) {
    DadosServidor.Fecha(db::AoFechar::Confirma);
    const std::string servidor = PegaDadosServidor();
    DadosServidor.DefineTexto(servidor);
    DadosServidor.DefineOpcoes(
        LoginPadrao(campos_.SenhaServidor, configuracao_.configuracaoCliente));
    DadosPDV.Fecha(db::AoFechar::Confirma);
    DadosPDV.DefineTexto(lerInterruptor
                             ? PegaDadosPDV()
                             : LeEnderecoSysemp(Maquina().PastaExecutavel(), false).Texto());

    try {
        DadosPDV.Abre();
    } catch (const std::exception& e) {
        falhou(false, e);
    }
    if (!TRPDV.Ativa())
        TRPDV.Inicia();

    try {
        DadosServidor.Abre();
    } catch (const std::exception& e) {
        falhou(true, e);
        return false;
    }
    coletor_.ServidorAlcancado();
    Log().GravaAtividade("Conectou-se Ao Servidor");
    return true;
}

void TTavReplicorda::Sincroniza(bool pausar) {
    // The detail names the file the path came from: SYSEMP.DAT is edited by hand.
    const bool servidorAberto = AbreConexoes(true, [this](bool servidor, const std::exception& e) {
        const auto& conexao = servidor ? DadosServidor : DadosPDV;
        Log().GravaErro(servidor ? "Base do Servidor" : "Base do PDV", e.what(),
                        OrigemEndereco(Maquina().PastaExecutavel(), servidor, conexao.Texto()));
    });

    VerificaAtualizacao(contexto_);

    if (!servidorAberto) {
        Log().GravaAtividade("Sem Dados - Aguardando 1 Minuto");
        FechaConexoes();
        DadosServidor.DefineTexto("");
        DadosPDV.DefineTexto("");
        GravaStatus(ResultadoCiclo::SemServidor);
        Espera(EsperaSemServidor);
        return;
    }

    campos_.Caixa = PegaMeuCaixa();
    RegistraAplicacaoPDV();
    IniciaVariaveis(campos_.Caixa);
    // A one-off cycle has no pause to be woken from.
    if (pausar)
        despertador_.Verifica(QGenServidor, campos_.Filial, campos_.Caixa, DadosServidor.Texto(),
                              DadosServidor.Opcoes());
    GeraParametros(std::to_string(campos_.Caixa), campos_.Filial);
    bool filaPercorrida = true;
    if (ExistemPendentes(std::to_string(campos_.Caixa)))
        filaPercorrida = Lote();

    Log().GravaAtividade("Desconectando-se do Servidor");
    FechaConexoes();
    DadosServidor.DefineTexto("");
    DadosPDV.DefineTexto("");
    Log().GravaAtividade("");
    Log().GravaAtividade("");
    ProvaCicloCompleto(contexto_);
    GravaStatus(filaPercorrida ? ResultadoCiclo::Concluido : ResultadoCiclo::Parado);
    if (pausar)
        despertador_.Pausa(campos_.SegundosPausa,
                           controlador_ ? &controlador_->ParadaSolicitada() : nullptr);
}

namespace {

// The batch's way with each entry: an applied entry leaves the queue, a product change
// is noted, and after the first lock conflict what the batch changed is committed and no
// later entry waits for a till. A block of entries ends at its size or at a stop.
class EntradasDoLote : public PoliticaEntradas {
public:
    EntradasDoLote(ContextoCiclo& contexto, ExclusoesDoBloco& exclusoes,
                   std::function<bool()> paradaSolicitada,
                   std::function<void(bool semEspera)> confirmaBloco)
        : contexto_(contexto), exclusoes_(exclusoes),
          paradaSolicitada_(std::move(paradaSolicitada)), confirmaBloco_(std::move(confirmaBloco)) {
    }

    bool Continua() override {
        if (contagem >= EntradasPorBloco)
            return false;
        // A stop is acted on between two entries; the rest stays queued.
        if (paradaSolicitada_()) {
            parada = true;
            return false;
        }
        return true;
    }
    std::optional<bool> Conclui(const EntradaExportacao& entrada, bool aplicada) override {
        if (!aplicada)
            return false;
        // Its queue deletion goes with the block's others before the block's commits; an
        // entry whose deletion is refused then stays queued and counts as failed.
        auto& dados = contexto_.dados;
        exclusoes_.Acrescenta(entrada, dados.QDadosExportacaoEXP_CODIGO.ComoTexto(),
                              dados.QDadosExportacaoEXP_FILIAL.ComoTexto(),
                              dados.QDadosExportacaoEXP_CAIXA.ComoTexto());
        return std::nullopt;
    }
    void Depois(const EntradaExportacao& entrada, bool aplicada) override {
        if (aplicada && entrada.tabela == "PRODUTOS")
            contexto_.campos.ProdutosAlterados = true;
        if (contexto_.conflitoDeBloqueio && !semEspera) {
            // A till holds a row: what the batch changed so far must not stay locked
            // while it goes on, and no later entry may wait for a till again.
            confirmaBloco_(true);
            semEspera = true;
        }
        ++contagem;
    }

    // Entries of the current block so far.
    int contagem = 0;
    // After the first lock conflict: an entry on a row a till holds fails at once.
    bool semEspera = false;
    bool parada = false;

private:
    ContextoCiclo& contexto_;
    ExclusoesDoBloco& exclusoes_;
    std::function<bool()> paradaSolicitada_;
    std::function<void(bool)> confirmaBloco_;
};

} // namespace

bool TTavReplicorda::Lote() {
    Log().GravaAtividade("Capturando Dados a Serem Importados");
    AbreFila(contexto_);
    campos_.ProdutosAlterados = false;
    // Each table's upsert is built and prepared once for the whole batch.
    CacheCiclo::Lote upserts(cache_);
    // A block's lines are held until its queue deletions are known, then written in the
    // order they would have had one entry at a time; whatever ends the batch, what is held
    // is written.
    LinhasRetidas linhas;
    struct Descarga {
        LinhasRetidas& linhas;
        ~Descarga() { linhas.DescarregaSemFalha(); }
    } descarga{linhas};
    ExclusoesDoBloco exclusoes(contexto_, &linhas);
    const auto enviaExclusoes = [&] {
        exclusoes.Envia();
        linhas.Descarrega();
    };
    EntradasDoLote entradas(
        contexto_, exclusoes, [this] { return ParadaSolicitada(); },
        [this, &enviaExclusoes](bool semEspera) {
            enviaExclusoes();
            ConfirmaBloco(semEspera);
        });

    // Block by block: the queue deletions go before the product stamp and the commits; the
    // product hash is stamped after every block that changed products, also one that a
    // failure or a stop ends, and before its commit.
    for (;;) {
        entradas.contagem = 0;
        std::exception_ptr falha;
        try {
            const Logs::Retencao retencao(logs_, linhas);
            PercorreFila(contexto_, entradas);
        } catch (...) {
            falha = std::current_exception();
        }
        if (!falha) {
            // A failure here is the batch's like any other: the stamp still follows.
            try {
                enviaExclusoes();
            } catch (...) {
                falha = std::current_exception();
            }
        } else {
            // What was applied leaves the queue with the commits of the failure path, as
            // it would have entry by entry.
            try {
                enviaExclusoes();
            } catch (...) {
                linhas.DescarregaSemFalha();
            }
        }
        if (falha || entradas.parada || entradas.contagem < EntradasPorBloco) {
            if (campos_.ProdutosAlterados)
                AtualizaMD5Produtos(contexto_);
            if (falha)
                std::rethrow_exception(falha);
            break;
        }
        ConfirmaBloco(entradas.semEspera);
    }
    const bool parada = entradas.parada;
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
    if (campos_.ProdutosAlterados)
        AtualizaMD5Produtos(contexto_);
    campos_.ProdutosAlterados = false;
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
