/*
 * Builds the service object, guards its single instance, reads the station's start-up values and
 * drives the cycles, whose steps are defined elsewhere. Start-up fills the shared fields in
 * campos_ (station, pause, versions), and the file paths and the status record are derived from
 * them, so Inicia comes before the first cycle in both ways of running. One way loops under a
 * service controller until it reports the end; the other runs a single cycle. However a cycle
 * ends, its outcome reaches the status record through GravaStatus.
 */
#include "service/Principal.h"

#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/ControladorServico.h"
#include "service/Rotinas.h"
#include "service/estado/AvaliacaoEstado.h"

#include <algorithm>
#include <stdexcept>

namespace replicorda {
namespace {

// One service object at a time: two would write the same logs and status record.
bool existe = false;

} // namespace

// Runs while plataforma_ is being initialised, so a second object is refused before it builds logs
// or a collector of its own.
TTavReplicorda::Plataforma TTavReplicorda::Completa(Plataforma plataforma) {
    if (existe)
        throw std::logic_error("The service object already exists");
    if (!plataforma.processos)
        plataforma.processos = platform::CriaProcessos(platform::ModoExecucao::Console);
    return plataforma;
}

// The machine and the clock are dereferenced unchecked, so the caller must supply both; only the
// process launcher has a default. Members initialise in declaration order: contexto_ stands last
// because it is given the others.
TTavReplicorda::TTavReplicorda(Plataforma plataforma, const Configuracao& configuracao)
    : ModuloDados(configuracao), configuracao_(configuracao),
      plataforma_(Completa(std::move(plataforma))),
      logs_(*plataforma_.maquina, *plataforma_.relogio), coletor_(*plataforma_.relogio),
      despertador_(*plataforma_.relogio, logs_, configuracao_.pausaDespertarSegundos,
                   configuracao_.espalharDespertarMs),
      cache_(DadosPDV, TRPDV, SQL1, DadosServidor, TRServidor),
      contexto_{*this,
                cache_,
                logs_,
                coletor_,
                *plataforma_.maquina,
                *plataforma_.processos,
                configuracao_,
                plataforma_.sobGerenciador,
                [this](ResultadoCiclo resultado) { GravaStatus(resultado); },
                campos_,
                atualizacao_} {
    // An entry's failure reaches the status record with the text the error log receives.
    logs_.DefineObservador([this](std::string_view local, std::string_view mensagem) {
        coletor_.Erro(local, mensagem);
    });
    // Set last, so a constructor that throws leaves the flag clear and creation can be tried
    // again.
    existe = true;
}

TTavReplicorda::~TTavReplicorda() {
    existe = false;
}

std::filesystem::path TTavReplicorda::ArquivoEstacao() const {
    return Maquina().PastaExecutavel() / platform::CaminhoDeTexto(campos_.Estacao + ".ini");
}

std::filesystem::path TTavReplicorda::ArquivoStatus() const {
    return ArquivoEstado(Maquina().PastaExecutavel(), campos_.Estacao);
}

std::optional<EstadoCiclo> TTavReplicorda::EstadoAnterior() const {
    try {
        return LeEstado(ArquivoStatus());
    } catch (const ErroEstado&) {
        // An unreadable record is replaced; its first-failed times are lost with it.
        return std::nullopt;
    }
}

void TTavReplicorda::GravaStatus(ResultadoCiclo resultado, const std::string& falha) noexcept {
    // Ciclo reports a failure even when the cycle had already recorded its result, for instance if
    // the final pause throws; the first result then stands.
    if (coletor_.Encerrado())
        return;
    try {
        EstadoCiclo estado = coletor_.Encerra(resultado, falha, EstadoAnterior());
        estado.versao = campos_.VersaoExe;
        estado.estacao = campos_.Estacao;
        estado.caixa = campos_.Caixa;
        estado.filial = campos_.Filial;
        estado.limites = LimitesDe(configuracao_, despertador_.PausaAtual(campos_.SegundosPausa));
        estado.despertar = despertador_.Situacao();
        GravaEstado(ArquivoStatus(), estado);
        // The station INI file is rewritten only when a value changes.
        platform::RemoveTemporariosAbandonados(ArquivoEstacao());
    } catch (const std::exception& e) {
        // The function is noexcept: an exception escaping the error log here would terminate the
        // process.
        try {
            Log().GravaErro("Status", e.what(), "");
        } catch (...) {
        }
    }
}

void TTavReplicorda::Inicia() {
    // The station name comes first because ArquivoEstacao builds the INI path from it.
    campos_.Estacao = PegaNomeComputador(Maquina());
    std::int32_t atraso;
    {
        auto ini = platform::AbreArquivoIni(ArquivoEstacao());
        // With neither key present the delay is 0 and the pause 5, and both are written back, so
        // the file then shows what can be set.
        atraso = ini->LeInteiro(SecaoReplicorda, ChaveAtraso, 0);
        campos_.SegundosPausa = ini->LeInteiro(SecaoReplicorda, ChavePausa, 5);
        ini->EscreveInteiro(SecaoReplicorda, ChaveAtraso, atraso);
        ini->EscreveInteiro(SecaoReplicorda, ChavePausa, campos_.SegundosPausa);
    }
    // The start delay is in milliseconds, despite the key's name.
    Espera(platform::Milissegundos(atraso));
    campos_.VersaoExe = VersaoArquivo(Maquina().CaminhoExecutavel());
    campos_.VersaoCurta = PrefixoVersao(campos_.VersaoExe);
    RelataAtualizacaoNaoIniciada(contexto_);
}

bool TTavReplicorda::ParadaSolicitada() const {
    return controlador_ && controlador_->ParadaSolicitada().Dado();
}

void TTavReplicorda::Espera(std::uint32_t milissegundos) {
    if (controlador_)
        Relogio().AguardaOuAviso(milissegundos, controlador_->ParadaSolicitada());
    else
        Relogio().Aguarda(milissegundos);
}

void TTavReplicorda::LacoPrincipal() {
    if (!controlador_)
        throw std::logic_error("The main loop runs without a service controller");
    Inicia();
    for (;;) {
        // Requests are handled before the cycle, so a stop posted during the start delay ends the
        // loop without running one.
        controlador_->TrataPedidos();
        if (controlador_->Terminado())
            break;
        ReiniciaSeCresceu();
        Ciclo(true);
    }
}

void TTavReplicorda::ExecutaUmaVez() {
    Inicia();
    // Passing false skips the wake-up check and the final pause; the one-minute wait after an
    // unreachable server still applies.
    Ciclo(false);
}

} // namespace replicorda
