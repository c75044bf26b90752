#include "Falsos.h"
#include "ServicoSemBanco.h"
#include "platform/ControladorServico.h"
#include "service/Principal.h"

#include <gtest/gtest.h>

// The planned restart when the process's memory has grown past the bound: decided between
// two cycles only, said in the status record and the activity log.

namespace replicorda {
namespace {

namespace fs = std::filesystem;

class SemRelatorio : public platform::RelatorioEstado {
public:
    void Informa(platform::EstadoServico) override {}
};

constexpr std::int64_t MiB = 1024 * 1024;

// Everything in the activity logs under `pasta`.
std::string Atividade(const fs::path& pasta) {
    std::string texto;
    if (fs::exists(pasta / "log"))
        for (const auto& f : fs::recursive_directory_iterator(pasta / "log"))
            if (f.is_regular_file() && f.path().parent_path().filename() == "Atividade")
                texto += test::LeBytes(f.path());
    return texto;
}

// A service without a database over fakes, in a folder of its own, its process at 50 MiB
// and bounded to `limiteMiB` of growth.
struct ServicoMedido {
    explicit ServicoMedido(std::int64_t limiteMiB) {
        fs::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        auto m = std::make_unique<test::MaquinaFalsa>();
        m->executavel = pasta / "replicorda";
        auto r = std::make_unique<test::RelogioFalso>();
        relogio = r.get();
        auto p = std::make_unique<test::ProcessosFalsos>();
        processos = p.get();
        processos->memoria = 50 * MiB;
        Configuracao configuracao;
        configuracao.limiteCrescimentoMiB = limiteMiB;
        servico = std::make_unique<test::ServicoSemBanco>(
            TTavReplicorda::Plataforma{std::move(m), std::move(r), std::move(p)}, configuracao);
        servico->DefineControlador(controlador);
    }

    test::PastaTemporaria pasta;
    test::RelogioFalso* relogio = nullptr;
    test::ProcessosFalsos* processos = nullptr;
    SemRelatorio relatorio;
    platform::ControladorServico controlador{relatorio};
    std::unique_ptr<test::ServicoSemBanco> servico;
};

TEST(ReinicioTest, SoEntreCiclosQuandoCrescePassaDoLimite) {
    struct {
        const char* caso;
        std::int64_t limiteMiB;
        std::int64_t crescimentoPorCiclo; // bytes between two readings
        int ciclosAntes; // cycles that run before the restart; -1: none in 8 cycles
    } casos[] = {
        {"off", 0, 10 * MiB, -1},
        {"flat", 1, 0, -1},
        {"below the bound", 1, MiB / 16, -1},
        // Readings after cycles 1 (the base), 2, 3, 4, 5: +1.2 MiB after the fifth.
        {"past the bound", 1, 300 * 1024, 5},
        {"past at once", 1, 2 * MiB, 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ServicoMedido medido(c.limiteMiB);
        auto& [pasta, relogio, processos, relatorio, controlador, _] = medido;
        auto& servico = *medido.servico;
        // Every pause is the end of a cycle: memory grows there, and the eighth asks to stop.
        int pausas = 0;
        relogio->aoAguardar = [&](std::uint32_t ms) {
            if (ms == 0) // the start delay
                return;
            ++pausas;
            processos->memoria += c.crescimentoPorCiclo;
            if (pausas == 8)
                controlador.Posta(platform::Controle::Parar);
        };
        bool reiniciou = false;
        try {
            servico.LacoPrincipal();
        } catch (const test::ProcessoReiniciado&) {
            reiniciou = true;
        }
        EXPECT_EQ(reiniciou, c.ciclosAntes >= 0);
        EXPECT_EQ(servico.CiclosExecutados(), c.ciclosAntes >= 0 ? c.ciclosAntes : 8);
        const auto registro = servico.EstadoAnterior();
        const auto atividade = Atividade(pasta.Caminho());
        if (!reiniciou) {
            EXPECT_EQ(atividade.find("Reiniciando"), std::string::npos);
            EXPECT_FALSE(registro && registro->reinicioEm);
            continue;
        }
        ASSERT_TRUE(registro && registro->reinicioEm);
        EXPECT_EQ(TextoDataHora(*registro->reinicioEm), "2019-03-15T09:05:07");
        EXPECT_NE(registro->reinicioMotivo.find("past REPLICORDA_LIMITE_CRESCIMENTO_MIB (1 MiB)"),
                  std::string::npos)
            << registro->reinicioMotivo;
        // The activity log says it even with its switch off, and the switch stays off.
        EXPECT_NE(atividade.find("Reiniciando: resident memory grew by "), std::string::npos)
            << atividade;
        EXPECT_FALSE(servico.LogAtividades());
    }
}

// A stop that is waiting wins: the loop ends without a restart.
TEST(ReinicioTest, ParadaAntesDoReinicio) {
    ServicoMedido medido(1);
    auto& [pasta, relogio, processos, relatorio, controlador, _] = medido;
    auto& servico = *medido.servico;
    int pausas = 0;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms == 0)
            return;
        if (++pausas == 2) {
            processos->memoria += 100 * MiB;
            controlador.Posta(platform::Controle::Parar);
        }
    };
    EXPECT_NO_THROW(servico.LacoPrincipal());
    EXPECT_EQ(servico.CiclosExecutados(), 2);
}

// The status record keeps the last planned restart from cycle to cycle.
TEST(ReinicioTest, RegistroGuardaOReinicio) {
    EstadoCiclo e;
    e.versao = "1.0.00.0001";
    e.estacao = "CAIXA01";
    e.inicio = e.fim = platform::DataHora{2026, 3, 1, 9, 59, 58, 0};
    e.reinicioEm = platform::DataHora{2026, 3, 1, 10, 0, 0, 0};
    e.reinicioMotivo = "resident memory grew";
    const auto json = EstadoParaJson(e);
    EXPECT_NE(json.find("\"planned_restart\""), std::string::npos) << json;
    const auto lido = EstadoDeJson(json);
    ASSERT_TRUE(lido.reinicioEm);
    EXPECT_EQ(TextoDataHora(*lido.reinicioEm), "2026-03-01T10:00:00");
    EXPECT_EQ(lido.reinicioMotivo, "resident memory grew");
    test::RelogioFalso relogio;
    ColetorCiclo coletor(relogio);
    coletor.Inicia(lido);
    const auto seguinte = coletor.Encerra(ResultadoCiclo::Concluido, "", lido);
    ASSERT_TRUE(seguinte.reinicioEm);
    EXPECT_EQ(seguinte.reinicioMotivo, "resident memory grew");
    e.reinicioEm.reset();
    EXPECT_EQ(EstadoParaJson(e).find("planned_restart"), std::string::npos);
}

} // namespace
} // namespace replicorda
