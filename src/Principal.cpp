/*
 * Carries the single service object through its life: construction, start-up from the station's
 * INI file, the main loop or one lone cycle, and the status record that closes a cycle. Start-up
 * must come before a cycle, since it sets the station name and the pause that file paths and waits
 * depend on. With a controller, waits also watch for a stop request; without one they only run
 * their time.
 */
#include "Principal.h"

#include "AvaliacaoEstado.h"
#include "Rotinas.h"
#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/ControladorServico.h"

#include <algorithm>
#include <stdexcept>

namespace replicorda {
namespace {

// Not owned: set at the end of the constructor and cleared by the destructor.
TTavReplicorda* instancia = nullptr;

} // namespace

// Waits take unsigned 32-bit millisecond counts; a negative setting would mean weeks, and
// the largest count means "for ever" to some system waits.
std::uint32_t Milissegundos(std::int64_t valor) {
    // For example, -5 gives 0 and 5000000000 gives 4294967294.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(valor, 0, UINT32_MAX - 1));
}

TTavReplicorda::TTavReplicorda(Plataforma plataforma, const Configuracao& configuracao)
    : ModuloDados(configuracao), configuracao_(configuracao), plataforma_(std::move(plataforma)),
      logs_(*plataforma_.maquina, *plataforma_.relogio), coletor_(*plataforma_.relogio),
      cache_(DadosPDV, TRPDV, SQL1) {
    // A constructor that throws runs no destructor for its object, so the first object's pointer
    // survives a second attempt.
    if (instancia)
        throw std::logic_error("The service object already exists");
    // An entry's failure reaches the status record with the text the error log receives.
    logs_.DefineObservador([this](std::string_view local, std::string_view mensagem) {
        coletor_.Erro(local, mensagem);
    });
    if (!plataforma_.processos)
        plataforma_.processos = platform::CriaProcessos(platform::ModoExecucao::Console);
    instancia = this;
}

TTavReplicorda::~TTavReplicorda() {
    instancia = nullptr;
}

TTavReplicorda& TavReplicorda() {
    if (!instancia)
        throw std::logic_error("The service object does not exist");
    return *instancia;
}

std::filesystem::path TTavReplicorda::ArquivoEstacao() const {
    return Maquina().PastaExecutavel() / platform::CaminhoDeTexto(Estacao + ".ini");
}

std::filesystem::path TTavReplicorda::ArquivoStatus() const {
    return ArquivoEstado(Maquina().PastaExecutavel(), Estacao);
}

std::optional<EstadoCiclo> TTavReplicorda::EstadoAnterior() const {
    // Other exceptions pass through: Ciclo drops them, while GravaStatus logs them.
    try {
        return LeEstado(ArquivoStatus());
    } catch (const ErroEstado&) {
        // An unreadable record is replaced; its first-failed times are lost with it.
        return std::nullopt;
    }
}

void TTavReplicorda::GravaStatus(ResultadoCiclo resultado, const std::string& falha) noexcept {
    // A failure after the record was written, for example in the closing pause, brings Ciclo here
    // a second time; the result already recorded then stands.
    if (coletor_.Encerrado())
        return;
    try {
        EstadoCiclo estado = coletor_.Encerra(resultado, falha, EstadoAnterior());
        estado.versao = VersaoExe;
        estado.estacao = Estacao;
        estado.caixa = Caixa;
        estado.filial = Filial;
        estado.limites = LimitesDe(configuracao_, SegundosPausa);
        GravaEstado(ArquivoStatus(), estado);
        // The station INI file is rewritten only when a value changes.
        platform::RemoveTemporariosAbandonados(ArquivoEstacao());
    } catch (const std::exception& e) {
        // An exception leaving a noexcept function ends the process, so even a failing log write
        // is swallowed.
        try {
            Log().GravaErro("Status", e.what(), "");
        } catch (...) {
        }
    }
}

void TTavReplicorda::Inicia() {
    // Comes first because ArquivoEstacao builds its path from the station name.
    Estacao = PegaNomeComputador(Maquina());
    std::int32_t atraso;
    {
        auto ini = platform::AbreArquivoIni(ArquivoEstacao());
        atraso = ini->LeInteiro(SecaoReplicorda, ChaveAtraso, 0);
        SegundosPausa = ini->LeInteiro(SecaoReplicorda, ChavePausa, 5);
        // Writing back puts the defaults, 0 and 5, into a file that lacked the keys.
        ini->EscreveInteiro(SecaoReplicorda, ChaveAtraso, atraso);
        ini->EscreveInteiro(SecaoReplicorda, ChavePausa, SegundosPausa);
    }
    // The start delay is in milliseconds, despite the key's name.
    Espera(Milissegundos(atraso));
    VersaoExe = VersaoArquivo(Maquina().CaminhoExecutavel());
    VersaoCurta = PrefixoVersao(VersaoExe);
    RelataAtualizacaoNaoIniciada();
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
        // Requests are handled between cycles; an exception from Ciclo is not caught here and
        // leaves the loop.
        controlador_->TrataPedidos();
        if (controlador_->Terminado())
            break;
        ReiniciaSeCresceu();
        Ciclo(true);
    }
}

void TTavReplicorda::ExecutaUmaVez() {
    Inicia();
    // False drops the pause after a finished cycle; the one-minute wait when the server cannot be
    // reached still applies.
    Ciclo(false);
}

} // namespace replicorda
