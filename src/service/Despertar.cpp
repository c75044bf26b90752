#include "service/Despertar.h"

#include <algorithm>
#include <exception>
#include <ostream>

namespace replicorda {
namespace {

// After a lost or failed attachment for events, the next waits this long, doubled at each
// failure.
constexpr std::int64_t PrimeiroAtrasoSegundos = 5;
constexpr std::int64_t AtrasoMaximoSegundos = 300;

} // namespace

std::string NomeEventoDespertar(std::int32_t filial, std::int32_t caixa) {
    return "REPLICORDA_" + std::to_string(filial) + "_" + std::to_string(caixa);
}

std::string ScriptInstalaDespertar() {
    // The event is posted when the inserting transaction commits, once per name however
    // many entries it queued. A station's own inserts for its own register (its parameter
    // refresh) are left out: its session says which register it is.
    return std::string(
               "/* Replicorda: the stations' wake-up, for the head-office database.\n"
               "   Each committed insert into EXPORTAPAF wakes the register it is queued for.\n"
               "   Running this again changes nothing. */\n"
               "SET TERM ^ ;\n"
               "CREATE OR ALTER TRIGGER ") +
           GatilhoDespertar +
           " FOR EXPORTAPAF\n"
           "ACTIVE AFTER INSERT POSITION 32000\n"
           "AS\n"
           "BEGIN\n"
           "  IF (RDB$GET_CONTEXT('USER_SESSION', '" +
           VariavelDestinoDespertar +
           "') IS DISTINCT FROM\n"
           "      NEW.EXP_FILIAL || '_' || NEW.EXP_CAIXA) THEN\n"
           "    POST_EVENT 'REPLICORDA_' || NEW.EXP_FILIAL || '_' || NEW.EXP_CAIXA;\n"
           "END^\n"
           "SET TERM ; ^\n"
           "COMMIT;\n";
}

std::string ScriptRemoveDespertar() {
    return std::string("/* Replicorda: removes the stations' wake-up from the head-office "
                       "database.\n"
                       "   Running this again, or where it is not installed, changes nothing. "
                       "*/\n"
                       "SET TERM ^ ;\n"
                       "EXECUTE BLOCK AS\n"
                       "BEGIN\n"
                       "  IF (EXISTS(SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = '") +
           GatilhoDespertar +
           "')) THEN\n"
           "    EXECUTE STATEMENT 'DROP TRIGGER " +
           GatilhoDespertar +
           "';\n"
           "END^\n"
           "SET TERM ; ^\n"
           "COMMIT;\n";
}

std::optional<int> ComandoScriptDespertar(const std::vector<std::string>& argumentos,
                                          std::ostream& saida) {
    if (argumentos.size() == 1) {
        saida << ScriptInstalaDespertar();
        return 0;
    }
    if (argumentos.size() == 2 && argumentos[1] == "--remove") {
        saida << ScriptRemoveDespertar();
        return 0;
    }
    return std::nullopt;
}

Despertador::Despertador(platform::Relogio& relogio, const Logs& logs, std::int32_t pausaSegundos,
                         std::int32_t espalharMs)
    : relogio_(relogio), logs_(logs), pausaSegundos_(pausaSegundos), espalharMs_(espalharMs),
      sorteio_(std::random_device{}()) {}

Despertador::~Despertador() = default;

void Despertador::Muda(Estado estado) {
    if (estado == estado_)
        return;
    estado_ = estado;
    switch (estado) {
    case Estado::Ativo:
        logs_.GravaAtividade("Despertar Pelo Servidor Ativo");
        break;
    case Estado::Desligado:
        logs_.GravaAtividade("Despertar Pelo Servidor Desligado");
        break;
    case Estado::NaoInstalado:
        logs_.GravaAtividade("Despertar Pelo Servidor Inativo - Não Instalado no Servidor");
        break;
    case Estado::Perdido:
        logs_.GravaAtividade("Despertar Pelo Servidor Inativo - Conexão de Eventos Perdida");
        break;
    }
}

void Despertador::Perde(const std::string& motivo) {
    eventos_.reset();
    const auto agora = relogio_.Agora();
    if (!perdidoDesde_)
        perdidoDesde_ = agora;
    motivo_ = motivo;
    // A head office that drops the attachment again and again is not logged into at every
    // cycle: the delay before the next attempt doubles at each loss.
    atraso_ = atraso_ == 0 ? PrimeiroAtrasoSegundos : std::min(atraso_ * 2, AtrasoMaximoSegundos);
    proximaTentativa_ = SegundosDe(agora) + atraso_;
    Muda(Estado::Perdido);
}

void Despertador::Verifica(db::Consulta& consulta, std::int32_t filial, std::int32_t caixa,
                           const std::string& texto, const db::OpcoesConexao& opcoes) {
    if (pausaSegundos_ == 0) {
        // Said once, in the first cycle's activity log.
        Muda(Estado::Desligado);
        return;
    }
    bool instalado = false;
    try {
        // One round trip: the session's mark, and whether the trigger is there and active.
        consulta.Fecha();
        consulta.Limpa();
        consulta.Adiciona(
            std::string("SELECT RDB$SET_CONTEXT('USER_SESSION', '") + VariavelDestinoDespertar +
            "', '" + std::to_string(filial) + "_" + std::to_string(caixa) +
            "'), (SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = '" + GatilhoDespertar +
            "' AND RDB$RELATION_NAME = 'EXPORTAPAF' AND "
            "COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0) FROM RDB$DATABASE");
        consulta.Abre();
        instalado = consulta.Inteiro(1) > 0;
        consulta.Fecha();
    } catch (const std::exception& e) {
        try {
            consulta.Fecha();
        } catch (...) {
        }
        logs_.GravaErro("Despertar", e.what(), "");
    }
    if (!instalado) {
        eventos_.reset();
        perdidoDesde_.reset();
        atraso_ = 0;
        proximaTentativa_ = 0;
        Muda(Estado::NaoInstalado);
        return;
    }
    const std::string nome = NomeEventoDespertar(filial, caixa);
    if (Perdida())
        Perde("the event attachment was lost");
    else if (eventos_ && (texto != texto_ || opcoes != opcoes_ || nome != nome_))
        eventos_.reset(); // another server, login or register: a registration anew
    if (eventos_) {
        Muda(Estado::Ativo);
        return;
    }
    const std::int64_t agora = SegundosDe(relogio_.Agora());
    if (agora < proximaTentativa_)
        return; // still Perdido: the INI pause until the delay has passed
    try {
        // An event given before this attachment belongs to the old one.
        aviso_.Retira();
        eventos_ = std::make_unique<db::Eventos>(
            texto, opcoes, nome, [this] { aviso_.Da(); }, [this] { aviso_.Da(); });
    } catch (const std::exception& e) {
        Perde(e.what());
        return;
    }
    texto_ = texto;
    opcoes_ = opcoes;
    nome_ = nome;
    atraso_ = 0;
    proximaTentativa_ = 0;
    perdidoDesde_.reset();
    motivo_.clear();
    Muda(Estado::Ativo);
}

std::int32_t Despertador::PausaAtual(std::int32_t segundosIni) const {
    return estado_ == Estado::Ativo ? pausaSegundos_ : segundosIni;
}

void Despertador::Pausa(std::int32_t segundosIni, const platform::Aviso* parada) {
    if (Perdida())
        Perde("the event attachment was lost");
    const std::int32_t segundos = PausaAtual(segundosIni);
    const auto ms = platform::Milissegundos(std::int64_t{segundos} * 1000);
    if (estado_ != Estado::Ativo) {
        if (parada)
            relogio_.AguardaOuAviso(ms, *parada);
        else
            relogio_.Aguarda(ms);
        return;
    }
    const platform::Aviso nunca;
    relogio_.AguardaOuAvisos(ms, parada ? *parada : nunca, aviso_);
    if (parada && parada->Dado())
        return;
    if (!aviso_.Retira())
        return; // the long pause ran out
    if (Perdida()) {
        // Woken by the loss: the next cycle at once, then the INI pause.
        Perde("the event attachment was lost");
        return;
    }
    if (espalharMs_ > 0) {
        std::uniform_int_distribution<std::int32_t> espalha(0, espalharMs_);
        const auto espera = static_cast<std::uint32_t>(espalha(sorteio_));
        if (parada)
            relogio_.AguardaOuAviso(espera, *parada);
        else
            relogio_.Aguarda(espera);
    }
}

SituacaoDespertar Despertador::Situacao() const {
    SituacaoDespertar s;
    s.estado = estado_;
    if (estado_ == Estado::Perdido) {
        s.perdidoDesde = perdidoDesde_;
        s.motivo = motivo_;
    }
    s.pausaSegundos = pausaSegundos_;
    return s;
}

} // namespace replicorda
