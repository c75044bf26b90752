// The status record: what the cycle writes into it, its bounds, its JSON form, and a
// record carried over a clock set back.

#include "OperadorTeste.h"
#include "Processo.h"
#include "ProxyTcp.h"
#include "ServicoTeste.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"
#include "service/estado/AvaliacaoEstado.h"
#include "service/operador/ComandosOperador.h"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using test::EstadoBase;
using test::Mais;

class RegistroDoCicloTest : public test::OperadorTeste {};

TEST_F(RegistroDoCicloTest, RegistroDeUmCicloLimpo) {
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7891', 77)");
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891'"}});
    relogio->depoisDe = {
        {3, Mais(test::InicioOperador, 1)}}; // the cycle ends a minute after it began
    servico->ExecutaUmaVez();
    const auto e = Estado();
    EXPECT_EQ(e.resultado, ResultadoCiclo::Concluido);
    EXPECT_EQ(e.versao, "1.0.123.65535");
    EXPECT_EQ(e.estacao, "CAIXA01");
    EXPECT_EQ(e.caixa, 3);
    EXPECT_EQ(e.filial, 1);
    EXPECT_EQ(TextoDataHora(e.inicio), "2019-03-15T09:05:07");
    EXPECT_EQ(TextoDataHora(e.fim), "2019-03-15T09:06:07");
    EXPECT_EQ(e.pendentes, 2); // the parameter refresh and the bar code
    EXPECT_EQ(e.aplicadas, 2);
    EXPECT_EQ(e.falhas, 0);
    EXPECT_TRUE(e.entradasComFalha.empty());
    EXPECT_EQ(e.atualizacao.resultado, EstadoAtualizacao::Nenhuma);
    EXPECT_FALSE(e.hashCarimbado);
    // Nothing but the record itself is left in the folder, and no password is in it.
    for (const auto& arquivo : fs::directory_iterator(pasta.Caminho())) {
        EXPECT_EQ(arquivo.path().string().find(".tmp"), std::string::npos) << arquivo.path();
        EXPECT_FALSE(platform::PidDeTemporario(arquivo.path().filename().string(),
                                               Arquivo().filename().string()))
            << arquivo.path();
    }
    const std::string texto = test::LeBytes(Arquivo());
    EXPECT_EQ(texto.find(servidor.Senha("ZAVRE")), std::string::npos);
    EXPECT_EQ(texto.find(servidor.Senha("SYSDBA")), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(texto)["last_cycle"]["outcome"], "completed");
}

TEST_F(RegistroDoCicloTest, RegistroDoCarimboDeProdutos) {
    SemRefresco();
    Enfileira({{"PRODUTOS", "I", "WHERE PRD_CODIGO = 512"}});
    servico->ExecutaUmaVez();
    EXPECT_TRUE(Estado().hashCarimbado);
}

TEST_F(RegistroDoCicloTest, EntradaQueFalhaGuardaAPrimeiraFalha) {
    SemRefresco();
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}, {"BARRAS", "I", "WHERE BRR_BARRA = '1'"}});
    servico->ExecutaUmaVez();
    auto e = Estado();
    EXPECT_EQ(e.pendentes, 2);
    EXPECT_EQ(e.aplicadas, 1); // the bar code, deleted on the PDV as the server has none
    EXPECT_EQ(e.falhas, 1);
    relogio->agora = Mais(test::InicioOperador, 45);
    servico->ExecutaUmaVez();
    e = Estado();
    EXPECT_EQ(e.pendentes, 1);
    EXPECT_EQ(e.aplicadas, 0);
    EXPECT_EQ(e.falhas, 1);
    ASSERT_EQ(e.entradasComFalha.size(), 1u);
    const auto& f = e.entradasComFalha[0];
    EXPECT_EQ(f.tabela, "NAO_CATALOGADA");
    EXPECT_EQ(f.operacao, "I");
    EXPECT_EQ(f.clausula, "WHERE 1 = 1");
    EXPECT_EQ(f.filial, 1);
    EXPECT_EQ(f.caixa, 3);
    EXPECT_EQ(ConsultaServidor("SELECT EXP_CODIGO FROM EXPORTAPAF"), std::to_string(f.codigo));
    EXPECT_FALSE(f.erro.empty());
    EXPECT_NE(Erros().find(f.erro), std::string::npos) << "the error log's own text";
    EXPECT_EQ(TextoDataHora(f.primeiraFalha), "2019-03-15T09:05:07");
    EXPECT_EQ(TextoDataHora(f.ultimaFalha), "2019-03-15T09:50:07");

    // Once the entry is gone, so is its failure.
    ExecutaNoServidor("DELETE FROM EXPORTAPAF");
    servico->ExecutaUmaVez();
    EXPECT_TRUE(Estado().entradasComFalha.empty());
}

TEST_F(RegistroDoCicloTest, CicloEncerradoPorBaseInacessivel) {
    SemRefresco();
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    servico->ExecutaUmaVez();
    relogio->agora = Mais(test::InicioOperador, 10);
    bancoPdv = pasta / "nao_existe.fdb";
    GravaSysemp();
    EXPECT_ANY_THROW(servico->ExecutaUmaVez());
    auto e = Estado();
    EXPECT_EQ(e.resultado, ResultadoCiclo::Falha);
    EXPECT_NE(e.falha.find("not open"), std::string::npos) << e.falha;
    EXPECT_EQ(TextoDataHora(e.fim), "2019-03-15T09:15:07");
    // The entry was not tried again: it stays listed as it last failed.
    ASSERT_EQ(e.entradasComFalha.size(), 1u);
    EXPECT_EQ(TextoDataHora(e.entradasComFalha[0].ultimaFalha), "2019-03-15T09:05:07");
    EXPECT_EQ(e.pendentes, 0);
}

TEST_F(RegistroDoCicloTest, RegistroDaVerificacaoDeAtualizacao) {
    SemRefresco();
    // Newer than the running executable's 1.0.123.65535, but not signed: refused.
    const std::string versao = "2.0.200.65535";
    GuardaExecutavel(versao, std::string("sem assinatura"));
    servico->ExecutaUmaVez();
    auto e = Estado();
    EXPECT_EQ(e.resultado, ResultadoCiclo::Concluido);
    EXPECT_EQ(e.atualizacao.resultado, EstadoAtualizacao::Recusada);
    EXPECT_EQ(e.atualizacao.versao, versao);
    EXPECT_FALSE(e.atualizacao.motivo.empty());
    // Refused again in the next cycle: logged once, recorded every time.
    servico->ExecutaUmaVez();
    EXPECT_EQ(Estado().atualizacao.resultado, EstadoAtualizacao::Recusada);

    // Signed for the station's key: installed, and the record says so before the process ends.
    const auto chaves = GeraChaves();
    GravaChave(pasta / ArquivoChavePublica, chaves.publica, false);
    GuardaExecutavel(
        versao, AssinaAtualizacao(test::ExecutavelComVersao(VERSAO_AMOSTRA, {2, 0, 200, 65535}),
                                  platform::PlataformaPropria(), versao, chaves.secreta));
    EXPECT_THROW(servico->ExecutaUmaVez(), test::ProcessoEncerrado);
    e = Estado();
    EXPECT_EQ(e.resultado, ResultadoCiclo::Atualizado);
    EXPECT_EQ(e.atualizacao.resultado, EstadoAtualizacao::Instalada);
    EXPECT_EQ(e.atualizacao.versao, versao);
}

// The server refuses the cycle's connection but answers the update check's: the record
// says the cycle waited, and is written before the one-minute wait.
TEST_F(RegistroDoCicloTest, RegistroDoCicloSemServidor) {
    test::ProxyTcp proxy(servidor.Porta(), 2); // the vault's connection, then the cycle's
    GravaSysemp(proxy.Porta(), bancoServidor.string());
    bool gravadoAntes = false;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms == 60000)
            gravadoAntes = fs::exists(Arquivo());
    };
    servico->ExecutaUmaVez();
    EXPECT_TRUE(gravadoAntes);
    EXPECT_EQ(Estado().resultado, ResultadoCiclo::SemServidor);
}

// Cycles that do not reach the server: since when, kept from record to record, a WARNING
// past its threshold, forgotten once a cycle reaches it.
TEST_F(RegistroDoCicloTest, CiclosSemServidorHaTempoDemais) {
    std::ostringstream saida;
    for (int minutos : {0, 20}) {
        relogio->agora = Mais(test::InicioOperador, minutos);
        test::ProxyTcp proxy(servidor.Porta(), 2); // the vault's connection, then the cycle's
        GravaSysemp(proxy.Porta(), bancoServidor.string());
        servico->ExecutaUmaVez();
        const auto e = Estado();
        EXPECT_EQ(e.resultado, ResultadoCiclo::SemServidor);
        ASSERT_TRUE(e.semServidorDesde);
        EXPECT_EQ(TextoDataHora(*e.semServidorDesde), "2019-03-15T09:05:07");
    }
    // The service's own thresholds, from the record: 15 minutes by default.
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, Configuracao{}, false, false, saida), 1);
    EXPECT_EQ(saida.str().rfind("REPLICORDA WARNING - the cycles have not reached the server for "
                                "20 min (since 2019-03-15 09:05:07, limit 15 min)\n",
                                0),
              0u)
        << saida.str();
    relogio->agora = Mais(test::InicioOperador, 21);
    GravaSysemp();
    servico->ExecutaUmaVez();
    EXPECT_EQ(Estado().resultado, ResultadoCiclo::Concluido);
    EXPECT_FALSE(Estado().semServidorDesde);
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, Configuracao{}, false, false, saida), 0)
        << saida.str();
}

// The record is for monitoring to read, whatever the service's umask; it holds no password;
// writes killed before their rename leave files that the next write removes.
TEST_F(RegistroDoCicloTest, RegistroLegivelSemSenhaETemporariosRemovidos) {
    const std::string morto = "999999999"; // above any pid the kernel gives
    const std::string vivo = std::to_string(::getppid());
    struct Temporario {
        std::string nome;
        bool velho, removido;
    };
    const std::vector<Temporario> temporarios = {
        {"CAIXA01.status.json.tmp" + morto, false, true},
        {".CAIXA01.ini." + morto + ".4021", false, true},
        {"CAIXA01.status.json.tmp" + vivo, true, true},   // the pid may be another's by now
        {"CAIXA01.status.json.tmp" + vivo, false, false}, // a write of another process
        {".CAIXA01.ini." + vivo + ".77", false, false},
        {"CAIXA01.status.json.tmpx" + morto, true, false},
        {".CAIXA01.ini." + morto, true, false},
        {"CAIXA02.status.json.tmp" + morto, true, false},
        {"CAIXA01.status.json.bak", true, false},
    };
    SemRefresco();
    for (const auto& t : temporarios) {
        SCOPED_TRACE(t.nome);
        // The two kinds of one name are the same file: each its own run.
        test::GravaBytes(pasta / t.nome, "{");
        if (t.velho)
            fs::last_write_time(pasta / t.nome,
                                fs::file_time_type::clock::now() - std::chrono::minutes(11));
        const mode_t antes = ::umask(027);
        servico->ExecutaUmaVez();
        ::umask(antes);
        EXPECT_EQ(fs::exists(pasta / t.nome), !t.removido);
        fs::remove(pasta / t.nome);
        EXPECT_EQ(fs::status(Arquivo()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
    }

    // With a failing entry and a failed cycle, still no password setting's value.
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    servico->ExecutaUmaVez();
    const std::string registro = test::LeBytes(Arquivo());
    bancoPdv = pasta / "nao_existe.fdb";
    GravaSysemp();
    EXPECT_ANY_THROW(servico->ExecutaUmaVez());
    const auto& c = servico->Configuracoes();
    const std::vector<std::pair<const char*, std::string>> senhas = {
        {"server password (vault)", servidor.Senha("ZAVRE")},
        {"SYSDBA", servidor.Senha("SYSDBA")},
        {"REPLICORDA_SENHA_PADRAO", c.senhaPadrao},
        {"REPLICORDA_SENHA_COFRE", c.senhaCofre},
        {"REPLICORDA_CHAVE_SENHA", c.chaveSenha}};
    for (const auto& texto : {registro, test::LeBytes(Arquivo())})
        for (const auto& [nome, senha] : senhas) {
            SCOPED_TRACE(nome);
            ASSERT_FALSE(senha.empty());
            EXPECT_EQ(texto.find(senha), std::string::npos);
        }
}

TEST_F(RegistroDoCicloTest, RegistroIlegivelESubstituido) {
    test::GravaBytes(Arquivo(), "{ not json");
    SemRefresco();
    servico->ExecutaUmaVez();
    EXPECT_EQ(Estado().resultado, ResultadoCiclo::Concluido);
}

TEST(EstadoCicloTest, RegistroLimitado) {
    struct Caso {
        const char* nome;
        std::string texto, esperado;
    };
    const std::string kb(1024, 'x');
    const std::vector<Caso> casos = {
        {"short", "WHERE 1 = 1", "WHERE 1 = 1"},
        {"exactly 1 KB", kb, kb},
        {"30 KB", std::string(30 * 1024, 'y'),
         std::string(1024, 'y') + " [cut: 30720 bytes in all]"},
        // "ã" is two bytes; the cut falls between them and goes back to the character.
        {"cut inside a character", std::string(1023, 'a') + "ã" + "b",
         std::string(1023, 'a') + " [cut: 1026 bytes in all]"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(CortaTexto(c.texto), c.esperado);
    }

    // 150 entries failing with 30 KB clauses and errors: 100 listed, the oldest failures.
    test::RelogioFalso relogio;
    ColetorCiclo coletor(relogio);
    const std::string enorme(30 * 1024, 'z');
    auto ciclo = [&](const std::optional<EstadoCiclo>& anterior, int primeiro, int ultimo) {
        coletor.Inicia(anterior);
        coletor.ServidorAlcancado();
        for (int codigo = primeiro; codigo <= ultimo; ++codigo) {
            coletor.InicioEntrada(codigo, 1, 3, "BARRAS", "I", "WHERE " + enorme);
            coletor.Erro("BARRAS", "conversion error " + enorme);
            coletor.FimEntrada(false);
        }
        return coletor.Encerra(ResultadoCiclo::Concluido, "", anterior);
    };
    // Entries 101 to 150 fail first; an hour later 1 to 150 are tried in queue order.
    auto e = ciclo(std::nullopt, 101, 150);
    relogio.agora = Mais(test::InicioOperador, 60);
    e = ciclo(e, 1, 150);
    EXPECT_EQ(e.totalComFalha, 150);
    ASSERT_EQ(e.entradasComFalha.size(), EntradasMaximoRegistro);
    EXPECT_EQ(e.entradasComFalha.front().codigo, 101) << "the oldest failures first";
    EXPECT_EQ(TextoDataHora(e.entradasComFalha.front().primeiraFalha), "2019-03-15T09:05:07");
    EXPECT_EQ(e.entradasComFalha.back().codigo, 50);
    for (const auto& f : e.entradasComFalha) {
        EXPECT_LE(f.clausula.size(), 1100u);
        EXPECT_NE(f.clausula.find("[cut: 30726 bytes in all]"), std::string::npos);
        EXPECT_NE(f.erro.find("[cut: 30737 bytes in all]"), std::string::npos);
    }
    const std::string json = EstadoParaJson(e);
    EXPECT_LT(json.size(), 300'000u);
    auto volta = EstadoDeJson(json);
    EXPECT_EQ(volta.totalComFalha, 150);
    // A cycle that does not get through keeps the count of the failures it did not retry.
    relogio.agora = Mais(test::InicioOperador, 61);
    coletor.Inicia(volta);
    volta = coletor.Encerra(ResultadoCiclo::SemServidor, "", volta);
    EXPECT_EQ(volta.totalComFalha, 150);
    EXPECT_EQ(volta.entradasComFalha.size(), EntradasMaximoRegistro);
    // The failure's own text is bounded too.
    coletor.Inicia(volta);
    volta = coletor.Encerra(ResultadoCiclo::Falha, enorme, volta);
    EXPECT_EQ(volta.falha, CortaTexto(enorme));
}

// Times carried over from a record written before the clock was set back count from the
// new cycle's start, so that their ages are never below zero and the warnings still fire.
TEST(EstadoCicloTest, RelogioAtrasadoNaoAdiaOsAvisos) {
    test::RelogioFalso relogio;
    ColetorCiclo coletor(relogio);
    auto ciclo = [&](const std::optional<EstadoCiclo>& anterior, bool servidor) {
        coletor.Inicia(anterior);
        if (servidor)
            coletor.ServidorAlcancado();
        coletor.InicioEntrada(7, 1, 3, "BARRAS", "I", "WHERE BRR_BARRA = '789'");
        coletor.Erro("BARRAS", "violation");
        coletor.FimEntrada(false);
        return coletor.Encerra(servidor ? ResultadoCiclo::Concluido : ResultadoCiclo::SemServidor,
                               "", anterior);
    };
    relogio.agora = Mais(test::InicioOperador, 120);
    auto falhando = ciclo(std::nullopt, true);
    auto semServidor = ciclo(std::nullopt, false);
    // The clock goes back two hours.
    relogio.agora = test::InicioOperador;
    falhando = ciclo(falhando, true);
    ASSERT_EQ(falhando.entradasComFalha.size(), 1u);
    EXPECT_EQ(TextoDataHora(falhando.entradasComFalha[0].primeiraFalha),
              TextoDataHora(test::InicioOperador));
    semServidor = ciclo(semServidor, false);
    ASSERT_TRUE(semServidor.semServidorDesde);
    EXPECT_EQ(TextoDataHora(*semServidor.semServidorDesde), TextoDataHora(test::InicioOperador));
}

TEST(EstadoCicloTest, JsonIdaEVolta) {
    auto e = EstadoBase();
    e.resultado = ResultadoCiclo::Falha;
    e.falha = "Cannot start the transaction";
    e.entradasComFalha.push_back({12, 1, 3, "BARRAS", "I", "WHERE BRR_BARRA = 'Ação'",
                                  "conversion error", test::InicioOperador, test::InicioOperador});
    e.atualizacao = {EstadoAtualizacao::Recusada, "1.0.0.2", "not signed"};
    e.semServidorDesde = Mais(test::InicioOperador, -20);
    e.limites = LimitesAlerta{1, 2, 3, 4};
    e.totalComFalha = 1;
    auto volta = EstadoDeJson(EstadoParaJson(e));
    EXPECT_EQ(TextoDataHora(*volta.semServidorDesde), "2019-03-15T08:45:07");
    EXPECT_EQ(volta.limites->semServidorSegundos, 4);
    EXPECT_EQ(EstadoParaJson(volta), EstadoParaJson(e));
    EXPECT_EQ(volta.entradasComFalha.at(0).clausula, "WHERE BRR_BARRA = 'Ação'");
    EXPECT_THROW(EstadoDeJson("{\"version\": 1}"), ErroEstado);
    EXPECT_THROW(EstadoDeJson("[1,"), ErroEstado);
}

} // namespace
} // namespace replicorda
