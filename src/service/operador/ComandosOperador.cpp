/*
 * Runs the operator's commands: the status check as text, JSON or Prometheus metrics, and the
 * queue report as text, JSON or an HTML page. For the status commands, Verifica gathers the
 * record, the live queue and a verdict, and the verdict's severity is also the number returned.
 * Trouble in a check becomes a finding of severity Desconhecido in the normal output. The report
 * commands return 0, or 1 through FalhaRelatorioFila.
 */
#include "service/operador/ComandosOperador.h"

#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "service/Principal.h"
#include "service/Rotinas.h"
#include "service/estado/AvaliacaoEstado.h"
#include "service/operador/ConsultaFila.h"
#include "service/operador/MetricasPrometheus.h"
#include "service/operador/RelatorioHtml.h"

#include <nlohmann/json.hpp>

namespace replicorda {

// For a check that could not be made at all: the usual printers run without record or live
// figures, so a reader gets the same format as from ComandoStatus.
int StatusDesconhecido(const std::string& texto, bool json, std::ostream& saida) {
    Avaliacao a;
    Acrescenta(a, Gravidade::Desconhecido, texto);
    saida << (json ? JsonEstado(a, std::nullopt, std::nullopt)
                   : TextoEstado(a, std::nullopt, std::nullopt));
    return static_cast<int>(a.gravidade);
}

namespace {

// What a check found: the record (if any), the live figures and the verdict.
struct Verificacao {
    // Empty when the file does not exist, and also when it could not be read; the verdict tells
    // the two apart.
    std::optional<EstadoCiclo> estado;
    // Empty when live figures were not asked for or the server could not be read.
    std::optional<PendenciaAoVivo> pendencia;
    Avaliacao avaliacao;
};

// Failures to read the record, the INI file or the queue are handled inside, so the status
// commands still have a verdict to print.
Verificacao Verifica(const platform::Maquina& maquina, const platform::Relogio& relogio,
                     const Configuracao& configuracao, bool aoVivo) {
    Verificacao v;
    const std::string estacao = PegaNomeComputador(maquina);
    const auto pasta = maquina.PastaExecutavel();
    try {
        v.estado = LeEstado(ArquivoEstado(pasta, estacao));
    } catch (const ErroEstado& e) {
        Acrescenta(v.avaliacao, Gravidade::Desconhecido,
                   std::string("the status record cannot be read: ") + e.what());
        // Ends here because AvaliaEstado would see an empty record, as if none had been written,
        // and its result would replace the finding just added.
        return v;
    }
    // The service records the thresholds it runs with: its settings file is not for the
    // monitoring user to read. A record of an earlier build lacks them: then the station
    // INI file's pause, read only (the service writes it back, the check never does).
    std::int32_t pausa = 5;
    // The value 5 holds both when the key is missing and when the INI file cannot be read, so an
    // unreadable file does not stop the check.
    if (!v.estado || !v.estado->limites) {
        try {
            pausa = platform::AbreArquivoIni(pasta / platform::CaminhoDeTexto(estacao + ".ini"))
                        ->LeInteiro(SecaoReplicorda, ChavePausa, 5);
        } catch (const std::exception&) {
        }
    }
    // Kept aside until the verdict exists: AvaliaEstado's result replaces v.avaliacao as a whole,
    // and a finding added earlier would be lost.
    std::string erroAoVivo;
    if (aoVivo) {
        try {
            v.pendencia = PendenciaDoCaixa(pasta, estacao, configuracao);
        } catch (const std::exception& e) {
            erroAoVivo = e.what();
        }
    }
    const auto limites =
        LimitesDaVerificacao(configuracao, v.estado ? v.estado->limites : std::nullopt, pausa);
    // Judged even if the live read failed; v.pendencia is then empty and the verdict rests on the
    // record.
    v.avaliacao = AvaliaEstado(v.estado, relogio.Agora(), limites, v.pendencia);
    if (!erroAoVivo.empty())
        Acrescenta(v.avaliacao, Gravidade::Desconhecido,
                   "the queue could not be read on the server: " + erroAoVivo);
    return v;
}

} // namespace

int ComandoStatus(const platform::Maquina& maquina, const platform::Relogio& relogio,
                  const Configuracao& configuracao, bool json, bool aoVivo, std::ostream& saida) {
    const auto v = Verifica(maquina, relogio, configuracao, aoVivo);
    saida << (json ? JsonEstado(v.avaliacao, v.estado, v.pendencia)
                   : TextoEstado(v.avaliacao, v.estado, v.pendencia));
    return static_cast<int>(v.avaliacao.gravidade);
}

// The clock gives local time without a zone, so the caller passes the Unix time separately.
int ComandoStatusPrometheus(const platform::Maquina& maquina, const platform::Relogio& relogio,
                            const Configuracao& configuracao, bool aoVivo, std::int64_t agoraUnix,
                            std::ostream& saida) {
    const auto v = Verifica(maquina, relogio, configuracao, aoVivo);
    saida << TextoPrometheus({v.estado, v.avaliacao, v.pendencia, relogio.Agora(), agoraUnix});
    return static_cast<int>(v.avaliacao.gravidade);
}

int StatusDesconhecidoPrometheus(const std::string& texto, std::ostream& saida,
                                 std::ostream& erro) {
    Avaliacao a;
    Acrescenta(a, Gravidade::Desconhecido, texto);
    const std::optional<EstadoCiclo> nenhum;
    const std::optional<PendenciaAoVivo> nada;
    // Flushed before the message goes to the other stream, so the order holds when both end in the
    // same place.
    saida << TextoPrometheus({nenhum, a, nada, {}, 0}) << std::flush;
    erro << "replicorda: " << TextoSeguro(texto) << std::endl;
    return static_cast<int>(a.gravidade);
}

int ComandoRelatorioFila(const platform::Maquina& maquina, const Configuracao& configuracao,
                         bool json, std::ostream& saida, std::ostream& erro) {
    try {
        // The whole queue is read before anything is printed, so a failed read leaves no half
        // report in front of the error.
        auto fila = RelatorioFila(maquina.PastaExecutavel(), configuracao);
        saida << (json ? JsonRelatorioFila(fila) : TextoRelatorioFila(fila));
        return 0;
    } catch (const std::exception& e) {
        return FalhaRelatorioFila(std::string("the queue could not be read on the server: ") +
                                      e.what(),
                                  json, saida, erro);
    }
}

// Reading and writing have separate handlers so that the message names the step that failed. The
// queue is read first: when that fails, an existing page is not touched.
int ComandoRelatorioFilaHtml(const platform::Maquina& maquina, const platform::Relogio& relogio,
                             const Configuracao& configuracao, const std::filesystem::path& arquivo,
                             std::ostream& saida, std::ostream& erro) {
    std::vector<FilaDoCaixa> fila;
    try {
        fila = RelatorioFila(maquina.PastaExecutavel(), configuracao);
    } catch (const std::exception& e) {
        return FalhaRelatorioFila(std::string("the queue could not be read on the server: ") +
                                      e.what(),
                                  false, saida, erro);
    }
    try {
        platform::GravaArquivoAtomico(arquivo, HtmlRelatorioFila(fila, relogio.Agora()),
                                      platform::AcessoSubstituto::LegivelPorTodos);
    } catch (const std::exception& e) {
        return FalhaRelatorioFila(std::string("the page could not be written: ") + e.what(), false,
                                  saida, erro);
    }
    // Summed over the registers for the closing message only; the page is already written.
    int total = 0;
    for (const auto& f : fila)
        total += f.pendentes;
    saida << "wrote " << TextoSeguro(platform::TextoDeCaminho(arquivo)) << ": " << total
          << " entries pending for " << fila.size() << " registers\n";
    return 0;
}

// With `json`, `saida` also gets an object with the error, so a program parsing it still finds
// JSON. Non-ASCII characters are escaped there, unlike in the status record. The plain message
// goes to `erro` in both cases.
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
