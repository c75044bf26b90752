/*
 * Runs two operator commands that write their result to a stream and return an exit code. The
 * status check combines the station's record file, the alert thresholds and, on request, a live
 * look at the server's queue into one verdict. The queue report is a single server query, printed
 * as text or JSON.
 */
#include "ComandosOperador.h"

#include "AvaliacaoEstado.h"
#include "ConsultaFila.h"
#include "Principal.h"
#include "Rotinas.h"
#include "platform/ArquivoIni.h"
#include "platform/Codificacao.h"

namespace replicorda {

int ComandoStatus(const platform::Maquina& maquina, const platform::Relogio& relogio,
                  const Configuracao& configuracao, bool json, bool aoVivo, std::ostream& saida) {
    const std::string estacao = PegaNomeComputador(maquina);
    const auto pasta = maquina.PastaExecutavel();
    std::optional<EstadoCiclo> estado;
    try {
        estado = LeEstado(ArquivoEstado(pasta, estacao));
    } catch (const ErroEstado& e) {
        // Without a readable record there is nothing to judge, so the command ends here with
        // UNKNOWN (3) and skips the live query.
        Avaliacao a;
        Acrescenta(a, Gravidade::Desconhecido,
                   std::string("the status record cannot be read: ") + e.what());
        saida << (json ? JsonEstado(a, std::nullopt, std::nullopt)
                       : TextoEstado(a, std::nullopt, std::nullopt));
        return static_cast<int>(a.gravidade);
    }
    // Read only: the service writes the pause back, the check never does.
    const std::int32_t pausa =
        platform::AbreArquivoIni(pasta / platform::CaminhoDeTexto(estacao + ".ini"))
            ->LeInteiro(SecaoReplicorda, ChavePausa, 5);
    std::optional<PendenciaAoVivo> pendencia;
    // A failed live query is kept as text so that the record is still judged; it is added
    // afterwards as UNKNOWN, which does not cover a WARNING or CRITICAL already found.
    std::string erroAoVivo;
    if (aoVivo) {
        try {
            pendencia = PendenciaDoCaixa(pasta, estacao, configuracao);
        } catch (const std::exception& e) {
            erroAoVivo = e.what();
        }
    }
    auto a = AvaliaEstado(estado, relogio.Agora(), LimitesDe(configuracao, pausa), pendencia);
    if (!erroAoVivo.empty())
        Acrescenta(a, Gravidade::Desconhecido,
                   "the queue could not be read on the server: " + erroAoVivo);
    saida << (json ? JsonEstado(a, estado, pendencia) : TextoEstado(a, estado, pendencia));
    return static_cast<int>(a.gravidade);
}

int ComandoRelatorioFila(const platform::Maquina& maquina, const Configuracao& configuracao,
                         bool json, std::ostream& saida, std::ostream& erro) {
    try {
        // The query runs before anything is written, so its failure leaves `saida` untouched; the
        // 1 returned then means failure, not WARNING.
        auto fila = RelatorioFila(maquina.PastaExecutavel(), configuracao);
        saida << (json ? JsonRelatorioFila(fila) : TextoRelatorioFila(fila));
        return 0;
    } catch (const std::exception& e) {
        erro << "replicorda: the queue could not be read on the server: " << e.what() << std::endl;
        return 1;
    }
}

} // namespace replicorda
