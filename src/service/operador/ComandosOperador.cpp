#include "service/operador/ComandosOperador.h"

#include "platform/ArquivoIni.h"
#include "platform/Codificacao.h"
#include "service/Principal.h"
#include "service/Rotinas.h"
#include "service/operador/AvaliacaoEstado.h"
#include "service/operador/ConsultaFila.h"

#include <nlohmann/json.hpp>

namespace replicorda {

int StatusDesconhecido(const std::string& texto, bool json, std::ostream& saida) {
    Avaliacao a;
    Acrescenta(a, Gravidade::Desconhecido, texto);
    saida << (json ? JsonEstado(a, std::nullopt, std::nullopt)
                   : TextoEstado(a, std::nullopt, std::nullopt));
    return static_cast<int>(a.gravidade);
}

int ComandoStatus(const platform::Maquina& maquina, const platform::Relogio& relogio,
                  const Configuracao& configuracao, bool json, bool aoVivo, std::ostream& saida) {
    const std::string estacao = PegaNomeComputador(maquina);
    const auto pasta = maquina.PastaExecutavel();
    std::optional<EstadoCiclo> estado;
    try {
        estado = LeEstado(ArquivoEstado(pasta, estacao));
    } catch (const ErroEstado& e) {
        return StatusDesconhecido(std::string("the status record cannot be read: ") + e.what(),
                                  json, saida);
    }
    // The service records the thresholds it runs with: its settings file is not for the
    // monitoring user to read. A record of an earlier build lacks them: then the station
    // INI file's pause, read only (the service writes it back, the check never does).
    std::int32_t pausa = 5;
    if (!estado || !estado->limites) {
        try {
            pausa = platform::AbreArquivoIni(pasta / platform::CaminhoDeTexto(estacao + ".ini"))
                        ->LeInteiro(SecaoReplicorda, ChavePausa, 5);
        } catch (const std::exception&) {
        }
    }
    std::optional<PendenciaAoVivo> pendencia;
    std::string erroAoVivo;
    if (aoVivo) {
        try {
            pendencia = PendenciaDoCaixa(pasta, estacao, configuracao);
        } catch (const std::exception& e) {
            erroAoVivo = e.what();
        }
    }
    const auto limites =
        LimitesDaVerificacao(configuracao, estado ? estado->limites : std::nullopt, pausa);
    auto a = AvaliaEstado(estado, relogio.Agora(), limites, pendencia);
    if (!erroAoVivo.empty())
        Acrescenta(a, Gravidade::Desconhecido,
                   "the queue could not be read on the server: " + erroAoVivo);
    saida << (json ? JsonEstado(a, estado, pendencia) : TextoEstado(a, estado, pendencia));
    return static_cast<int>(a.gravidade);
}

int ComandoRelatorioFila(const platform::Maquina& maquina, const Configuracao& configuracao,
                         bool json, std::ostream& saida, std::ostream& erro) {
    try {
        auto fila = RelatorioFila(maquina.PastaExecutavel(), configuracao);
        saida << (json ? JsonRelatorioFila(fila) : TextoRelatorioFila(fila));
        return 0;
    } catch (const std::exception& e) {
        return FalhaRelatorioFila(std::string("the queue could not be read on the server: ") +
                                      e.what(),
                                  json, saida, erro);
    }
}

int FalhaRelatorioFila(const std::string& texto, bool json, std::ostream& saida,
                       std::ostream& erro) {
    if (json)
        saida << nlohmann::json{{"error", texto}}.dump(2, ' ', true,
                                                       nlohmann::json::error_handler_t::replace)
              << "\n";
    erro << "replicorda: " << TextoSeguro(texto) << std::endl;
    return 1;
}

} // namespace replicorda
