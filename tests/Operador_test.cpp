// The operator's view: the status record the cycle writes, its judgement for monitoring,
// the dry run and the head office's queue report, against the private server.

#include "AssinaturaAtualizacao.h"
#include "AvaliacaoEstado.h"
#include "ComandosOperador.h"
#include "ConexaoTeste.h"
#include "ConsultaFila.h"
#include "EstacaoTeste.h"
#include "Processo.h"
#include "Progresso.h"
#include "ProxyTcp.h"
#include "ServicoTeste.h"
#include "Simulacao.h"
#include "db/Comando.h"
#include "db/Consulta.h"
#include "db/ErroBanco.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using platform::DataHora;

// The same moment at which the fake clock starts, so records written without moving the clock
// carry 09:05:07. The expected texts in this file are worked out from it.
const DataHora Inicio{2019, 3, 15, 9, 5, 7, 0};

// Only hour and minute are recomputed, so the result must stay within the day. From Inicio, 45
// gives 545 + 45 = 590 minutes, which is 09:50; a negative value goes back, as -20 gives 08:45.
DataHora Mais(DataHora d, int minutos) {
    // Within one day is enough here.
    int total = d.hora * 60 + d.minuto + minutos;
    d.hora = total / 60;
    d.minuto = total % 60;
    return d;
}

class OperadorTest : public test::ServicoTeste {
protected:
    // The copied sample plays the running executable, and its version, 1.0.123.65535, is what the
    // records show. The ini is written as raw bytes, one per accented letter. SimulacaoNaoMudaNada
    // compares the file with this same text, so a change here has to be repeated there.
    OperadorTest() {
        fs::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        test::GravaBytes(
            pasta / "CAIXA01.ini",
            "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=7\r\nLog Atividades=1\r\n");
        servico->DefineLogAtividades(false);
    }

    fs::path Arquivo() const { return pasta / "CAIXA01.status.json"; }
    // Reads the file again at each call, so a test sees the latest cycle's record. A missing
    // record throws, which fails the test with a clear reason instead of reading an empty
    // optional.
    EstadoCiclo Estado() const {
        auto estado = LeEstado(Arquivo());
        if (!estado)
            throw std::runtime_error("no status record");
        return *estado;
    }

    // Every user table's rows (sorted) and every generator's value of a database.
    std::vector<std::string> Conteudo(const fs::path& banco) {
        // Serves as a before-and-after snapshot: two equal results mean that no row was added,
        // changed or removed and no generator moved. Views are left out by the RDB$VIEW_BLR
        // condition, since their rows come from the tables already listed.
        std::vector<std::string> tudo;
        for (const auto& tabela : test::LinhasDe(
                 servidor, banco,
                 "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
                 "AND RDB$VIEW_BLR IS NULL ORDER BY 1")) {
            auto linhas = test::LinhasDe(servidor, banco, "SELECT * FROM \"" + tabela + "\"");
            // A SELECT without ORDER BY promises no order, so unsorted rows could make equal
            // contents look different.
            std::sort(linhas.begin(), linhas.end());
            for (auto& l : linhas)
                tudo.push_back(tabela + ": " + l);
        }
        // GEN_ID with a step of 0 reads the value without moving it. Generators are worth
        // including because a rollback does not restore them: a code drawn inside an undone
        // transaction would still show up here.
        for (const auto& gerador : test::LinhasDe(
                 servidor, banco,
                 "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0"))
            tudo.push_back(
                gerador + " = " +
                test::LinhasDe(servidor, banco,
                               "SELECT GEN_ID(\"" + gerador + "\", 0) FROM RDB$DATABASE")[0]);
        return tudo;
    }
};

// --- The status record written by the cycle ---

TEST_F(OperadorTest, RegistroDeUmCicloLimpo) {
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7891', 77)");
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891'"}});
    // The 3 counts clock readings, so this test depends on how often a cycle reads the clock
    // before it takes its end time. A new reading earlier in the cycle can shift the minute to
    // another field.
    relogio->depoisDe = {{3, Mais(Inicio, 1)}}; // the cycle ends a minute after it began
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
        // PidDeTemporario yields a pid only for names shaped like a temporary of the given file,
        // so an empty result means the name is not such a leftover.
        EXPECT_FALSE(platform::PidDeTemporario(arquivo.path().filename().string(),
                                               Arquivo().filename().string()))
            << arquivo.path();
    }
    const std::string texto = test::LeBytes(Arquivo());
    EXPECT_EQ(texto.find(servidor.Senha("ZAVRE")), std::string::npos);
    EXPECT_EQ(texto.find(servidor.Senha("SYSDBA")), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(texto)["last_cycle"]["outcome"], "completed");
}

// Applying a PRODUTOS entry sets the flag; the cycle in RegistroDeUmCicloLimpo, with only a
// refresh and a bar code, leaves it false.
TEST_F(OperadorTest, RegistroDoCarimboDeProdutos) {
    SemRefresco();
    Enfileira({{"PRODUTOS", "I", "WHERE PRD_CODIGO = 512"}});
    servico->ExecutaUmaVez();
    EXPECT_TRUE(Estado().hashCarimbado);
}

TEST_F(OperadorTest, EntradaQueFalhaGuardaAPrimeiraFalha) {
    SemRefresco();
    // The failing entry is queued first, so the applied count of 1 also shows that the batch goes
    // on past a failure.
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}, {"BARRAS", "I", "WHERE BRR_BARRA = '1'"}});
    servico->ExecutaUmaVez();
    auto e = Estado();
    EXPECT_EQ(e.pendentes, 2);
    EXPECT_EQ(e.aplicadas, 1); // the bar code, deleted on the PDV as the server has none
    EXPECT_EQ(e.falhas, 1);
    // The second cycle runs at 09:50 and retries only the entry that stayed in the queue. Its
    // first failure must keep 09:05:07 from the earlier record while the last failure moves to
    // 09:50:07.
    relogio->agora = Mais(Inicio, 45);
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
    // One row is left in the queue by now, so this query returns a single code, which must be the
    // one recorded.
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

TEST_F(OperadorTest, CicloEncerradoPorBaseInacessivel) {
    SemRefresco();
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    servico->ExecutaUmaVez();
    relogio->agora = Mais(Inicio, 10);
    // The first cycle has already put a failing entry on record. Now SYSEMP is written again with
    // a PDV path that does not exist, so the second cycle ends before it gets to any entry.
    bancoPdv = pasta / "nao_existe.fdb";
    GravaSysemp();
    // The failure still reaches the caller, but the record has to be written on the way out, as
    // the lines below read it.
    EXPECT_ANY_THROW(servico->ExecutaUmaVez());
    auto e = Estado();
    EXPECT_EQ(e.resultado, ResultadoCiclo::Falha);
    EXPECT_NE(e.falha.find("not open"), std::string::npos) << e.falha;
    EXPECT_EQ(TextoDataHora(e.fim), "2019-03-15T09:15:07");
    // The entry was not tried again: it stays listed as it last failed.
    ASSERT_EQ(e.entradasComFalha.size(), 1u);
    EXPECT_EQ(TextoDataHora(e.entradasComFalha[0].ultimaFalha), "2019-03-15T09:05:07");
    // The cycle ended before it counted the queue. The listed failure comes from the previous
    // record, so this count and the list do not have to agree.
    EXPECT_EQ(e.pendentes, 0);
}

TEST_F(OperadorTest, RegistroDaVerificacaoDeAtualizacao) {
    SemRefresco();
    // Newer than the running executable's 1.0.123.65535, but not signed: refused.
    const std::string versao = "2.0.200.65535";
    // The version is higher, so the update is considered at all, but the stored content is plain
    // text without a signature. A refusal does not spoil the cycle: its result stays Concluido and
    // the refusal is told only in atualizacao.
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
    // The public key goes in the station's folder, where the service looks for it; the secret one
    // only signs here.
    GravaChave(pasta / ArquivoChavePublica, chaves.publica, false);
    // The same version appears in the executable's own version data, in the signature and in the
    // stored row. Change them together, or this stops being the case of an update that is
    // accepted.
    GuardaExecutavel(
        versao, AssinaAtualizacao(test::ExecutavelComVersao(VERSAO_AMOSTRA, {2, 0, 200, 65535}),
                                  platform::PlataformaPropria(), versao, chaves.secreta));
    // The fake process end is an exception, so control comes back to the test and the record can
    // be read as it stood at that moment.
    EXPECT_THROW(servico->ExecutaUmaVez(), test::ProcessoEncerrado);
    e = Estado();
    EXPECT_EQ(e.resultado, ResultadoCiclo::Atualizado);
    EXPECT_EQ(e.atualizacao.resultado, EstadoAtualizacao::Instalada);
    EXPECT_EQ(e.atualizacao.versao, versao);
}

// The server refuses the cycle's connection but answers the update check's: the record
// says the cycle waited, and is written before the one-minute wait.
TEST_F(OperadorTest, RegistroDoCicloSemServidor) {
    test::ProxyTcp proxy(servidor.Porta(), 2); // the vault's connection, then the cycle's
    GravaSysemp(proxy.Porta(), bancoServidor.string());
    // Filled in by the hook during the wait. Checking the file only after the cycle could not tell
    // whether it was written before or after that minute.
    bool gravadoAntes = false;
    // The fake clock calls this in place of sleeping, with the length asked for. Only the wait of
    // 60000 ms matters; any others are passed over.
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
TEST_F(OperadorTest, CiclosSemServidorHaTempoDemais) {
    std::ostringstream saida;
    // The cycles start at 09:05 and 09:25. Both records must give 09:05:07 as the start of the
    // trouble, so the second one takes it from the first and does not use its own time.
    for (int minutos : {0, 20}) {
        relogio->agora = Mais(Inicio, minutos);
        // A new proxy for each pass, because the connections it turns away are counted and the
        // first one has used up its two.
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
    relogio->agora = Mais(Inicio, 21);
    // Without arguments it writes the real server's address again, so this cycle gets through and
    // the next record has no semServidorDesde.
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
TEST_F(OperadorTest, RegistroLegivelSemSenhaETemporariosRemovidos) {
    const std::string morto = "999999999"; // above any pid the kernel gives
    // The parent process is certainly alive and is not this one, so its pid stands for another
    // program that is still writing.
    const std::string vivo = std::to_string(::getppid());
    // velho backdates the file by 11 minutes before the cycle; removido is whether the cycle must
    // have deleted it.
    struct Temporario {
        std::string nome;
        bool velho, removido;
    };
    // A dead pid's file goes at once, whatever its age, and a live pid's only when it is old.
    // Names that fit neither pattern stay even when old: a letter before the pid, an ini temporary
    // without its second number, another station's record, or a plain backup.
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
        // This umask would turn 0644 into 0640 and shut out the monitoring user, so the read
        // permission for others, expected below, must be set by the service itself.
        const mode_t antes = ::umask(027);
        servico->ExecutaUmaVez();
        ::umask(antes);
        EXPECT_EQ(fs::exists(pasta / t.nome), !t.removido);
        // Clears the files that were rightly left, so that each case starts without the previous
        // one's. Removing a file that is already gone is no error for fs::remove.
        fs::remove(pasta / t.nome);
        EXPECT_EQ(fs::status(Arquivo()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
    }

    // With a failing entry and a failed cycle, still no password setting's value.
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    servico->ExecutaUmaVez();
    // Kept before the failing cycle overwrites the record, so that both kinds are searched: one
    // listing an entry's error, the other holding the failure that ended the cycle.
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
            // find reports position 0 for an empty search text, so a setting without a value would
            // look like a leaked password. Stop here with the setting's name instead.
            ASSERT_FALSE(senha.empty());
            EXPECT_EQ(texto.find(senha), std::string::npos);
        }
}

// For the service a damaged record counts as no record, and the cycle replaces it. The status
// command treats the same content differently: it answers UNKNOWN with exit code 3.
TEST_F(OperadorTest, RegistroIlegivelESubstituido) {
    test::GravaBytes(Arquivo(), "{ not json");
    SemRefresco();
    servico->ExecutaUmaVez();
    EXPECT_EQ(Estado().resultado, ResultadoCiclo::Concluido);
}

// --- Judging the record: the monitoring exit codes ---

EstadoCiclo EstadoBase() {
    // resultado keeps its default, which the cases below judge as Ok. Each case changes only what
    // it is about.
    EstadoCiclo e;
    e.versao = "1.0.0.1";
    e.estacao = "CAIXA01";
    e.inicio = Inicio;
    e.fim = Inicio;
    return e;
}

TEST(AvaliacaoEstadoTest, CodigosDeSaida) {
    // In order: failing entry, oldest pending entry, no cycle, server not reached. In minutes that
    // is 60, 15, 10 and 15, which the cases below approach from both sides.
    const LimitesAlerta limites{3600, 900, 600, 900};
    struct Caso {
        const char* nome;
        // A function, not a value, so that each case builds a record of its own. An empty optional
        // stands for a station with no record.
        std::function<std::optional<EstadoCiclo>()> estado;
        // Time from the end of the cycle to the check. A negative value puts the record ahead of
        // the clock.
        int minutosDepois;
        // Empty when the server's queue was not asked for.
        std::optional<PendenciaAoVivo> aoVivo;
        Gravidade esperada;
        const char* trecho; // of the first problem
    };
    // Returns a function that remembers the minutes, as the table wants something to call later.
    // The entry has failed since that long before Inicio, and its last failure is at Inicio.
    auto falhando = [](int minutos) {
        return [minutos] {
            auto e = EstadoBase();
            EntradaComFalha f;
            f.codigo = 9;
            f.tabela = "BARRAS";
            f.erro = "Table unknown";
            f.primeiraFalha = Mais(Inicio, -minutos);
            f.ultimaFalha = Inicio;
            e.entradasComFalha.push_back(f);
            return std::optional(e);
        };
    };
    auto comFalha = [] {
        auto e = EstadoBase();
        e.resultado = ResultadoCiclo::Falha;
        e.falha = "connection lost";
        return std::optional(e);
    };
    auto base = [] { return std::optional(EstadoBase()); };
    auto semServidor = [](int minutos) {
        return [minutos] {
            auto e = EstadoBase();
            e.resultado = ResultadoCiclo::SemServidor;
            e.semServidorDesde = Mais(Inicio, -minutos);
            return std::optional(e);
        };
    };
    // The oldest entry is dated this many minutes before Inicio; antiga(-600) therefore dates it
    // ten hours ahead, at 19:05:07.
    auto antiga = [](int minutos) {
        return std::optional(PendenciaAoVivo{3, 1, 4, Mais(Inicio, -minutos), 0, 9});
    };
    // A limit is still Ok when reached and trips only when passed: 10 minutes against 11 without a
    // cycle, 60 against 61 for a failing entry, 15 against 16 for the queue and the server. A
    // record slightly ahead of the clock is tolerated, 4 minutes but not 6. Undated entries and
    // entries dated in the future raise no warning.
    const std::vector<Caso> casos = {
        {"in step", base, 0, std::nullopt, Gravidade::Ok, ""},
        {"cycle ended within the limit", base, 10, std::nullopt, Gravidade::Ok, ""},
        {"no cycle for too long", base, 11, std::nullopt, Gravidade::Critico, "no cycle has ended"},
        {"no record", [] { return std::optional<EstadoCiclo>(); }, 0, std::nullopt,
         Gravidade::Critico, "no status record"},
        {"last cycle failed", comFalha, 0, std::nullopt, Gravidade::Critico, "connection lost"},
        {"entry failing within the limit", falhando(60), 0, std::nullopt, Gravidade::Ok, ""},
        {"entry failing too long", falhando(61), 0, std::nullopt, Gravidade::Aviso,
         "entry 9 (BARRAS"},
        {"oldest pending within the limit", base, 0, antiga(15), Gravidade::Ok, ""},
        {"oldest pending too old", base, 0, antiga(16), Gravidade::Aviso, "oldest pending"},
        {"record ends 4 minutes ahead of the clock", base, -4, std::nullopt, Gravidade::Ok, ""},
        {"record ends 6 minutes ahead of the clock", base, -6, std::nullopt,
         Gravidade::Desconhecido, "ahead of this station's clock"},
        {"server unreached within the limit", semServidor(15), 0, std::nullopt, Gravidade::Ok, ""},
        {"server unreached too long", semServidor(16), 0, std::nullopt, Gravidade::Aviso,
         "have not reached the server for 16 min"},
        {"server unreached too long, last cycle completed",
         [&] {
             // The date without a server is judged by itself: it warns even when the last result
             // says Concluido.
             auto e = semServidor(30)();
             e->resultado = ResultadoCiclo::Concluido;
             return e;
         },
         0, std::nullopt, Gravidade::Aviso, "have not reached the server"},
        {"only undated entries pending", base, 0, PendenciaAoVivo{3, 1, 2, std::nullopt, 2, 7},
         Gravidade::Ok, ""},
        {"oldest pending dated in the future", base, 0, antiga(-600), Gravidade::Ok, ""},
        {"failure outranks warning",
         [&] {
             // Two problems at once: an entry failing for 120 minutes, worth a warning, and a
             // failed cycle, worth Critico.
             auto e = falhando(120)();
             e->resultado = ResultadoCiclo::Falha;
             e->falha = "boom";
             return e;
         },
         0, std::nullopt, Gravidade::Critico, "boom"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto a = AvaliaEstado(c.estado(), Mais(Inicio, c.minutosDepois), limites, c.aoVivo);
        EXPECT_EQ(a.gravidade, c.esperada);
        if (c.esperada == Gravidade::Ok) {
            EXPECT_TRUE(a.problemas.empty());
        } else {
            ASSERT_FALSE(a.problemas.empty());
            // Only the first problem is compared, so this also checks the order: in the last case
            // "boom" must come before the failing entry's warning.
            EXPECT_NE(a.problemas[0].texto.find(c.trecho), std::string::npos)
                << a.problemas[0].texto;
        }
    }
    // A check that could not be made hides no known trouble.
    auto a = AvaliaEstado(comFalha(), Inicio, limites, std::nullopt);
    // The severity is not the larger exit code: UNKNOWN is 3 and CRITICAL is 2, yet Critico stays.
    // Comparing the numbers directly would let a failed check cover up a real failure.
    Acrescenta(a, Gravidade::Desconhecido, "server unreachable");
    EXPECT_EQ(a.gravidade, Gravidade::Critico);
    // A new Avaliacao starts at Ok, and from there Desconhecido does count.
    Avaliacao so;
    Acrescenta(so, Gravidade::Desconhecido, "record unreadable");
    EXPECT_EQ(so.gravidade, Gravidade::Desconhecido);
}

TEST(AvaliacaoEstadoTest, LimitesDasConfiguracoes) {
    Configuracao c;
    // The second argument is the pause between cycles in seconds. Three pauses of 5 and a minute
    // make 75, so the floor of 600 applies; three of 300 and a minute make 960, which is above it.
    EXPECT_EQ(LimitesDe(c, 5).semCicloSegundos, 600);   // ten minutes at least
    EXPECT_EQ(LimitesDe(c, 300).semCicloSegundos, 960); // three pauses and a minute
    EXPECT_EQ(LimitesDe(c, 5).falhaSegundos, 3600);
    EXPECT_EQ(LimitesDe(c, 5).pendenteSegundos, 900);
    // Settings are in minutes and limits in seconds. An explicit value is taken as it is, even
    // under the ten-minute floor: 4 becomes 240.
    c.alertaSemCicloMinutos = 4;
    c.alertaFalhaMinutos = 2;
    c.alertaPendenteMinutos = 3;
    EXPECT_EQ(LimitesDe(c, 300).semCicloSegundos, 240);
    EXPECT_EQ(LimitesDe(c, 300).falhaSegundos, 120);
    EXPECT_EQ(LimitesDe(c, 300).pendenteSegundos, 180);
}

TEST(AvaliacaoEstadoTest, LimitesDoRegistroEDoAmbiente) {
    Configuracao c;
    EXPECT_EQ(LimitesDe(c, 5).semServidorSegundos, 900);
    // Four different numbers, so that a swapped field would show in the comparison below.
    const LimitesAlerta doServico{120, 180, 240, 300};
    // Without settings of its own, the check takes the service's.
    auto l = LimitesDaVerificacao(c, doServico, 5);
    EXPECT_EQ(
        std::tie(l.falhaSegundos, l.pendenteSegundos, l.semCicloSegundos, l.semServidorSegundos),
        std::make_tuple(120, 180, 240, 300));
    // A record of an earlier build: the defaults, the pause decides the cycle's.
    l = LimitesDaVerificacao(c, std::nullopt, 300);
    EXPECT_EQ(std::tie(l.falhaSegundos, l.semCicloSegundos, l.semServidorSegundos),
              std::make_tuple(3600, 960, 900));
    // A setting of the check's own environment wins.
    c.alertaSemServidorMinutos = 2;
    c.alertaFalhaMinutos = 7;
    l = LimitesDaVerificacao(c, doServico, 5);
    EXPECT_EQ(std::tie(l.falhaSegundos, l.pendenteSegundos, l.semServidorSegundos),
              std::make_tuple(420, 180, 120));
}

// Texts from a database or the queue as a terminal and a monitoring system get them.
TEST(AvaliacaoEstadoTest, TextoSeguro) {
    // seguro is the plain result, semBarra the one asked for with true, where "|" is escaped as
    // well.
    struct Caso {
        const char* nome;
        std::string texto, seguro, semBarra;
    };
    const std::vector<Caso> casos = {
        {"plain", "WHERE BRR_BARRA = '789'", "WHERE BRR_BARRA = '789'", "WHERE BRR_BARRA = '789'"},
        {"accents kept", "Ação São", "Ação São", "Ação São"},
        {"escape sequence", "\x1b[2J\x1b]0;x\x07", "\\x1b[2J\\x1b]0;x\\x07",
         "\\x1b[2J\\x1b]0;x\\x07"},
        {"CR LF of Firebird", "Dynamic SQL Error\r\nColumn unknown\n\tX",
         "Dynamic SQL Error\\r\\nColumn unknown\\n\\tX",
         "Dynamic SQL Error\\r\\nColumn unknown\\n\\tX"},
        {"performance data separator", "A = 1 || 'x' | b", "A = 1 || 'x' | b",
         "A = 1 \\x7c\\x7c 'x' \\x7c b"},
        {"DEL and NUL", std::string("a\x7f") + '\0' + "b", "a\\x7f\\x00b", "a\\x7f\\x00b"},
        {"C1 control in UTF-8",
         "a\xC2\x9B"
         "31mb",
         "a\\u009b31mb", "a\\u009b31mb"},
        {"not UTF-8", "S\xE3o \xFF\xC3", "S\\xe3o \\xff\\xc3", "S\\xe3o \\xff\\xc3"},
        {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80",
         "\\xc0\\xaf\\xed\\xa0\\x80"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(TextoSeguro(c.texto), c.seguro);
        EXPECT_EQ(TextoSeguro(c.texto, true), c.semBarra);
    }
}

// The record's size does not follow the queue's: texts and entries are bounded.
TEST(EstadoCicloTest, RegistroLimitado) {
    struct Caso {
        const char* nome;
        std::string texto, esperado;
    };
    const std::string kb(1024, 'x');
    // The limit of 1024 bytes is inclusive. In the last case 1023 + 2 + 1 = 1026 bytes; a cut at
    // 1024 would keep half of "ã", so it steps back to 1023. The note about the full size comes on
    // top of the limit, which is why later checks allow 1100.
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
    // Plays one cycle in the order the collector expects: start, server reached, then beginning,
    // error and end for each entry, and the close. The previous record is handed over at the start
    // and again at the close. The same collector serves several cycles, so Inicia has to clear
    // what the last one left.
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
    relogio.agora = Mais(Inicio, 60);
    // Entries 101 to 150 keep 09:05:07 as their first failure and 1 to 50 fill the other places
    // with 10:05:07. That is why the list begins at 101 and ends at 50, though all 150 were tried
    // in code order.
    e = ciclo(e, 1, 150);
    EXPECT_EQ(e.totalComFalha, 150);
    ASSERT_EQ(e.entradasComFalha.size(), EntradasMaximoRegistro);
    EXPECT_EQ(e.entradasComFalha.front().codigo, 101) << "the oldest failures first";
    EXPECT_EQ(TextoDataHora(e.entradasComFalha.front().primeiraFalha), "2019-03-15T09:05:07");
    EXPECT_EQ(e.entradasComFalha.back().codigo, 50);
    for (const auto& f : e.entradasComFalha) {
        EXPECT_LE(f.clausula.size(), 1100u);
        // The note gives the size before the cut: 30720 and the 6 bytes of "WHERE " make 30726.
        // The error has 17 bytes before the filler, hence 30737.
        EXPECT_NE(f.clausula.find("[cut: 30726 bytes in all]"), std::string::npos);
        EXPECT_NE(f.erro.find("[cut: 30737 bytes in all]"), std::string::npos);
    }
    const std::string json = EstadoParaJson(e);
    // A hundred entries with two texts of about 1 KB come to some 210,000 bytes, well under this
    // bound. Uncut, the 150 entries would take about 9 MB.
    EXPECT_LT(json.size(), 300'000u);
    auto volta = EstadoDeJson(json);
    EXPECT_EQ(volta.totalComFalha, 150);
    // A cycle that does not get through keeps the count of the failures it did not retry.
    relogio.agora = Mais(Inicio, 61);
    // No ServidorAlcancado and no entries: this cycle learned nothing about the queue. The list
    // holds 100, so the total of 150 has to come from the stored count and cannot be taken from
    // the list's size.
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
    // Without servidor the cycle is closed as SemServidor, which makes the collector note since
    // when. The same steps thus produce both kinds of date that are carried over.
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
    // These records are made at 11:05:07. Back at 09:05:07 their dates lie two hours ahead, and a
    // limit of an hour would take three to trip; so they are brought down to the new cycle's
    // start.
    relogio.agora = Mais(Inicio, 120);
    auto falhando = ciclo(std::nullopt, true);
    auto semServidor = ciclo(std::nullopt, false);
    // The clock goes back two hours.
    relogio.agora = Inicio;
    falhando = ciclo(falhando, true);
    ASSERT_EQ(falhando.entradasComFalha.size(), 1u);
    EXPECT_EQ(TextoDataHora(falhando.entradasComFalha[0].primeiraFalha), TextoDataHora(Inicio));
    semServidor = ciclo(semServidor, false);
    ASSERT_TRUE(semServidor.semServidorDesde);
    EXPECT_EQ(TextoDataHora(*semServidor.semServidorDesde), TextoDataHora(Inicio));
}

TEST(EstadoCicloTest, JsonIdaEVolta) {
    auto e = EstadoBase();
    e.resultado = ResultadoCiclo::Falha;
    e.falha = "Cannot start the transaction";
    e.entradasComFalha.push_back(
        {12, 1, 3, "BARRAS", "I", "WHERE BRR_BARRA = 'Ação'", "conversion error", Inicio, Inicio});
    e.atualizacao = {EstadoAtualizacao::Recusada, "1.0.0.2", "not signed"};
    e.semServidorDesde = Mais(Inicio, -20);
    // Different values in each field, so that a pair mixed up in the JSON would change the text
    // compared below.
    e.limites = LimitesAlerta{1, 2, 3, 4};
    e.totalComFalha = 1;
    auto volta = EstadoDeJson(EstadoParaJson(e));
    EXPECT_EQ(TextoDataHora(*volta.semServidorDesde), "2019-03-15T08:45:07");
    EXPECT_EQ(volta.limites->semServidorSegundos, 4);
    // Comparing the two texts covers what the record writes without listing every field here.
    EXPECT_EQ(EstadoParaJson(volta), EstadoParaJson(e));
    EXPECT_EQ(volta.entradasComFalha.at(0).clausula, "WHERE BRR_BARRA = 'Ação'");
    // Valid JSON that lacks the record's data and text that is not JSON at all both end in
    // ErroEstado, so a caller has one exception to handle.
    EXPECT_THROW(EstadoDeJson("{\"version\": 1}"), ErroEstado);
    EXPECT_THROW(EstadoDeJson("[1,"), ErroEstado);
}

TEST_F(OperadorTest, StatusNaLinhaDeComando) {
    // The two flags of ComandoStatus are JSON output and --live. It returns the monitoring exit
    // code: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
    std::ostringstream saida;
    // No record yet.
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, false, saida), 2);
    EXPECT_EQ(saida.str().rfind("REPLICORDA CRITICAL - no status record", 0), 0u) << saida.str();
    // A record that cannot be read.
    test::GravaBytes(Arquivo(), "{ not json");
    // The stream keeps adding, and the checks with rfind at position 0 look at its beginning, so
    // it is emptied before each run.
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, false, saida), 3);
    EXPECT_EQ(saida.str().rfind("REPLICORDA UNKNOWN - ", 0), 0u) << saida.str();
    fs::remove(Arquivo());

    // After a cycle with a failing entry: OK, then WARNING once it fails for too long.
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    servico->ExecutaUmaVez();
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, false, saida), 0);
    EXPECT_EQ(saida.str().rfind("REPLICORDA OK - in step\n", 0), 0u) << saida.str();
    // An entry that has just begun to fail does not change the verdict, but it is already listed.
    EXPECT_NE(saida.str().find("NAO_CATALOGADA"), std::string::npos);
    // Two minutes after the cycle only this limit of 1 minute is passed; the limit of 30 without a
    // cycle is far off. The exit code 1 can then come only from the failing entry.
    configuracao.alertaFalhaMinutos = 1;
    configuracao.alertaSemCicloMinutos = 30;
    relogio->agora = Mais(Inicio, 2);
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, true, false, saida), 1);
    auto j = nlohmann::json::parse(saida.str());
    EXPECT_EQ(j["check"]["state"], "WARNING");
    EXPECT_EQ(j["check"]["exit_code"], 1);
    EXPECT_EQ(j["failing_entries"][0]["table"], "NAO_CATALOGADA");

    // --live: the server's queue now, and its oldest entry's age; nothing is written there.
    const auto servidorAntes = Conteudo(bancoServidor);
    const auto pdvAntes = Conteudo(bancoPdv);
    // Queue entries are dated 2026-01-01 08:00:00, so the clock moves there: 10 minutes is within
    // the pending limit of 15, and 16, further below, is past it. The record itself is still from
    // 2019, hence the two huge limits, without which its age would decide the result.
    relogio->agora = {2026, 1, 1, 8, 10, 0, 0};
    configuracao.alertaSemCicloMinutos = 100000000;
    configuracao.alertaFalhaMinutos = 100000000;
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, true, true, saida), 0);
    j = nlohmann::json::parse(saida.str());
    EXPECT_EQ(j["live"]["pending"], 1);
    EXPECT_EQ(j["live"]["register"], 3);
    EXPECT_EQ(j["live"]["oldest"], "2026-01-01T08:00:00");
    relogio->agora = {2026, 1, 1, 8, 16, 0, 0};
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, true, saida), 1);
    EXPECT_NE(saida.str().find("the oldest pending entry is 16 min old"), std::string::npos)
        << saida.str();
    EXPECT_NE(saida.str().find("Now on the server: 1 entries pending"), std::string::npos);
    // Both databases must be row for row as before, generators included, after two live checks.
    EXPECT_EQ(Conteudo(bancoServidor), servidorAntes);
    EXPECT_EQ(Conteudo(bancoPdv), pdvAntes);

    // --live without a server: UNKNOWN, and the record's own verdict is still given.
    GravaSysemp(servidor.Porta(), (pasta / "nao_existe.fdb").string());
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, true, saida), 3);
    EXPECT_EQ(saida.str().rfind("REPLICORDA UNKNOWN - the queue could not be read", 0), 0u)
        << saida.str();
    // With the failing entry past its limit again the exit code goes from 3 to 1: a known warning
    // ranks above an unanswered question, which stays in the text as a further problem.
    configuracao.alertaFalhaMinutos = 1;
    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, true, saida), 1);
    EXPECT_NE(saida.str().find("UNKNOWN: the queue could not be read"), std::string::npos)
        << saida.str();
}

// Odd texts of the queue and of the databases reach a terminal and a monitoring system
// escaped, the plugin's first line stays one line without "|", and the record keeps them
// exactly (JSON has escapes of its own), cut at 1 KB.
TEST_F(OperadorTest, TextosEstranhosNaSaida) {
    // The last case needs 6 + 30720 = 30726 bytes, so the column is widened to hold it.
    ExecutaNoServidor("ALTER TABLE EXPORTAPAF ALTER COLUMN EXP_CONTEUDO TYPE VARCHAR(32000)");
    SemRefresco();
    struct Caso {
        const char* nome;
        std::string tabela, clausula;
    };
    // The first text is split after \x07 because C and A are hex digits and would be taken into
    // the escape. The BARRAS case fails inside Firebird for the unknown column, which brings an
    // error of several lines.
    const std::vector<Caso> casos = {
        {"escape sequence in the table",
         "NAO\x1b[2J\x1b]0;x\x07"
         "CAT",
         "WHERE 1 = 1"},
        {"bar, CR LF and tab in the clause", "NAO_CATALOGADA", "WHERE A = 1 || 'x' |\r\n\tB"},
        {"the server's own multi-line error", "BARRAS", "WHERE BRR_NAO_EXISTE = 1 | 2"},
        {"30 KB clause", "NAO_CATALOGADA", "WHERE " + std::string(30 * 1024, 'w')},
    };
    // Queued one at a time, so codes rise in the table's order. The JSON checks further down match
    // entry i to case i and depend on it.
    for (const auto& c : casos)
        Enfileira({{c.tabela, "I", c.clausula}});
    servico->ExecutaUmaVez();

    auto seguro = [](const std::string& texto) {
        // unsigned char matters: where char is signed, the bytes of an accent would be negative
        // and count as control characters. A line feed is allowed because the report has several
        // lines, but a carriage return or tab is not.
        for (unsigned char c : texto)
            if ((c < 0x20 && c != '\n') || c == 0x7F)
                return false;
        return true;
    };
    configuracao.alertaFalhaMinutos = 1;
    relogio->agora = Mais(Inicio, 2);
    std::ostringstream saida;
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, false, saida), 1);
    const std::string texto = saida.str();
    EXPECT_TRUE(seguro(texto)) << texto;
    // No "|" anywhere: after one, a monitoring system reads performance data.
    EXPECT_EQ(texto.find('|'), std::string::npos) << texto;
    // The first line is the part a monitoring system shows, and it names the oldest failing entry,
    // here the one with the escape sequence in its table.
    const std::string primeira = texto.substr(0, texto.find('\n'));
    EXPECT_NE(primeira.find("NAO\\x1b[2J\\x1b]0;x\\x07CAT"), std::string::npos) << primeira;
    EXPECT_NE(texto.find(" (NAO_CATALOGADA I WHERE A = 1 \\x7c\\x7c 'x' \\x7c\\r\\n\\tB) has "
                         "been failing"),
              std::string::npos)
        << texto;
    EXPECT_LT(texto.size(), 8000u);

    saida.str("");
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, true, false, saida), 1);
    EXPECT_TRUE(seguro(saida.str()));
    // The accents and odd bytes have to be written as JSON escapes; a raw byte above 0x7F would
    // fail here.
    for (unsigned char c : saida.str())
        ASSERT_LT(c, 0x80) << "JSON output in ASCII";
    const auto j = nlohmann::json::parse(saida.str());
    ASSERT_EQ(j["failing_entries"].size(), casos.size());
    EXPECT_EQ(j["failing_entries_total"], casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].nome);
        const auto& f = j["failing_entries"][i];
        // Parsing undoes the JSON escapes, so this compares with the original control characters.
        // In JSON the data stays exact; only the text output shows the escaped form.
        EXPECT_EQ(f["table"], casos[i].tabela);
        EXPECT_EQ(f["clause"], CortaTexto(casos[i].clausula));
        EXPECT_LE(f["error"].get<std::string>().size(), 1100u);
        EXPECT_FALSE(f["error"].get<std::string>().empty());
    }
    // Firebird's error is several lines; in the status output it is one.
    EXPECT_NE(j["failing_entries"][2]["error"].get<std::string>().find('\n'), std::string::npos);
    EXPECT_NE(
        j["failing_entries"][3]["clause"].get<std::string>().find("[cut: 30726 bytes in all]"),
        std::string::npos);

    // The dry run prints the same texts escaped.
    std::ostringstream simulacao;
    // The failed entries are still in the queue, so the dry run meets them again, and its exit
    // code is 1 because they would fail.
    EXPECT_EQ(SimulaLote(*servico, simulacao), 1);
    EXPECT_TRUE(seguro(simulacao.str())) << simulacao.str();
    EXPECT_NE(simulacao.str().find("NAO\\x1b[2J"), std::string::npos) << simulacao.str();
}

// --live finds the oldest dated entry whatever the queue's order; undated entries are
// counted, never taken for the oldest.
TEST_F(OperadorTest, AoVivoComDatasNulas) {
    SemRefresco();
    struct Caso {
        const char* nome;
        std::vector<test::Entrada> entradas;
        // Comma-separated codes, pasted into the IN list of the UPDATE; an empty text skips it.
        std::string anulaDatas, anulaHoras; // codes whose date / time become NULL
        // Empty when no entry has a date.
        std::optional<std::string> maisAntiga;
        std::optional<int> codigo;
        int semData;
    };
    // Codes are given here and not drawn from the generator, since queue order follows the code
    // and the second case inserts 4 before 3.
    auto entrada = [](int codigo, std::string data, std::string hora) {
        test::Entrada e{"NAO_CATALOGADA", "I", "WHERE 1 = 1"};
        e.codigo = codigo;
        e.data = std::move(data);
        e.hora = std::move(hora);
        return e;
    };
    // In the second case both dates are gone, so the lowest code, 3, is named without a date. In
    // the third, entry 6 loses its 08:00 and counts as 00:00, earlier than entry 5 at 06:00; it
    // still has a date, so semData stays 0.
    const std::vector<Caso> casos = {
        {"an undated entry ahead of one from 2020",
         {entrada(1, "2026-01-01", "08:00:00"), entrada(2, "2020-05-01", "10:00:00")},
         "1",
         "",
         "2020-05-01T10:00:00",
         2,
         1},
        {"only undated entries: the first in queue order",
         {entrada(4, "2026-01-01", "08:00:00"), entrada(3, "2026-01-01", "08:00:00")},
         "3, 4",
         "3",
         std::nullopt,
         3,
         2},
        {"a date without a time counts from midnight",
         {entrada(5, "2021-01-01", "06:00:00"), entrada(6, "2021-01-01", "08:00:00")},
         "",
         "6",
         "2021-01-01T00:00:00",
         6,
         0},
        {"a date in the future is not the oldest",
         {entrada(7, "2030-01-01", "08:00:00"), entrada(8, "2026-01-01", "08:00:00")},
         "",
         "",
         "2026-01-01T08:00:00",
         8,
         0},
        {"empty queue", {}, "", "", std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The dates are cleared after queueing, as Enfileira writes real ones, and the queue is
        // emptied first so that counts and codes belong to this case alone.
        ExecutaNoServidor("DELETE FROM EXPORTAPAF");
        if (!c.entradas.empty())
            Enfileira(c.entradas);
        if (!c.anulaDatas.empty())
            ExecutaNoServidor("UPDATE EXPORTAPAF SET EXP_DATA = NULL WHERE EXP_CODIGO IN (" +
                              c.anulaDatas + ")");
        if (!c.anulaHoras.empty())
            ExecutaNoServidor("UPDATE EXPORTAPAF SET EXP_HORA = NULL WHERE EXP_CODIGO IN (" +
                              c.anulaHoras + ")");
        const auto p = PendenciaDoCaixa(pasta.Caminho(), "CAIXA01", configuracao);
        EXPECT_EQ(p.pendentes, static_cast<int>(c.entradas.size()));
        EXPECT_EQ(p.maisAntiga ? std::optional(TextoDataHora(*p.maisAntiga)) : std::nullopt,
                  c.maisAntiga);
        EXPECT_EQ(p.codigoMaisAntiga, c.codigo);
        EXPECT_EQ(p.semData, c.semData);
    }

    // The first case through the command: a WARNING naming the entry from 2020.
    ExecutaNoServidor("DELETE FROM EXPORTAPAF");
    Enfileira(casos[0].entradas);
    ExecutaNoServidor("UPDATE EXPORTAPAF SET EXP_DATA = NULL WHERE EXP_CODIGO = 1");
    relogio->agora = {2026, 1, 1, 8, 10, 0, 0};
    auto e = EstadoBase();
    // The record ends at the very moment of the check and lists no failure, so the only thing left
    // to warn about is the age of entry 2.
    e.inicio = e.fim = relogio->agora;
    GravaEstado(Arquivo(), e);
    std::ostringstream saida;
    EXPECT_EQ(ComandoStatus(*maquina, *relogio, configuracao, false, true, saida), 1);
    EXPECT_NE(saida.str().find("the oldest pending entry is "), std::string::npos) << saida.str();
    EXPECT_NE(saida.str().find("(entry 2, queued 2020-05-01 10:00:00"), std::string::npos)
        << saida.str();
    EXPECT_NE(saida.str().find("1 without a date (age unknown)"), std::string::npos) << saida.str();
}

// --- The dry run ---

TEST_F(OperadorTest, CommitImpossivelNaTransacaoQueSoDesfaz) {
    test::ConexaoTeste c(servidor, bancoServidor);
    // Closing the connection acts on its default transaction, so without this line the Fecha below
    // would not test the ban on commits.
    c.conexao.DefineTransacaoPadrao(c.transacao);
    c.transacao.ProibeCommit();
    c.transacao.Inicia();
    db::Comando insere(c.conexao);
    insere.Adiciona("INSERT INTO BARRAS VALUES ('X1', 1)");
    insere.Executa();
    EXPECT_THROW(c.transacao.CommitRetaining(), db::ErroBanco);
    EXPECT_THROW(c.transacao.Commit(), db::ErroBanco);
    // A refused commit must not end the transaction: the insert is still pending, and the close
    // has something to undo.
    EXPECT_TRUE(c.transacao.Ativa());
    c.conexao.Fecha(db::AoFechar::Confirma); // told to commit, this one rolls back
    EXPECT_EQ(ConsultaServidor("SELECT COUNT(*) FROM BARRAS WHERE BRR_BARRA = 'X1'"), "0");
    // No way back: started again, it still cannot commit.
    c.conexao.Abre();
    // The ban belongs to the transaction object and outlives a rollback, a closed connection and a
    // new start.
    c.transacao.Inicia();
    EXPECT_THROW(c.transacao.Commit(), db::ErroBanco);
    c.transacao.Rollback();
}

TEST_F(OperadorTest, SimulacaoNaoMudaNada) {
    // The rows give the dry run real work: '7891' would be copied to the PDV and '555' deleted
    // there. With both present, a change that was not undone would show in the snapshots.
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7891', 77)");
    ExecutaNoPdv("INSERT INTO BARRAS VALUES ('555', 1)");
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891'"}});
    Enfileira({{"BARRAS", "D", "WHERE BRR_BARRA = '555'"}});
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891'"}}); // after the failing one
    const auto servidorAntes = Conteudo(bancoServidor);
    const auto pdvAntes = Conteudo(bancoPdv);

    std::ostringstream saida;
    // The return value becomes the exit code: 1 as soon as an entry would fail, 0 when none would.
    EXPECT_EQ(SimulaLote(*servico, saida), 1);
    const std::string texto = saida.str();
    EXPECT_NE(
        texto.find("BARRAS I WHERE BRR_BARRA = '7891'\n    would update/insert BRR_BARRA=7891"),
        std::string::npos)
        << texto;
    EXPECT_NE(texto.find("BARRAS D WHERE BRR_BARRA = '555'\n    would delete 1 rows"),
              std::string::npos)
        << texto;
    EXPECT_NE(texto.find("NAO_CATALOGADA I WHERE 1 = 1\n    would fail: "), std::string::npos)
        << texto;
    // Four, so the dry run does not queue the parameter refresh that a real cycle adds;
    // RegistroDeUmCicloLimpo counts 2 for a single bar code. The entry after the failing one is
    // tried too.
    EXPECT_NE(texto.find("4 entries: 3 would apply, 1 would fail."), std::string::npos) << texto;

    // Each transaction a dry run could write through must have its commits forbidden, so that a
    // commit deep in the applying code throws instead of changing data.
    for (const db::Transacao* t :
         {&servico->Dados().TRServidor, &servico->Dados().TRPDV, &servico->Dados().TRIniciavel,
          &servico->Dados().TRServidorLeitura})
        EXPECT_TRUE(t->CommitProibido());
    EXPECT_FALSE(servico->Dados().DadosServidor.Aberta());
    EXPECT_FALSE(servico->Dados().DadosPDV.Aberta());
    // The snapshot includes generators, which no rollback restores, so this also shows that the
    // dry run draws no codes.
    EXPECT_EQ(Conteudo(bancoServidor), servidorAntes);
    EXPECT_EQ(Conteudo(bancoPdv), pdvAntes);
    EXPECT_FALSE(fs::exists(pasta / "log")) << "no log written";
    EXPECT_FALSE(fs::exists(Arquivo())) << "no status record written";
    // Same text as in the fixture's constructor: reading the settings must not add defaults or
    // rewrite the accents.
    EXPECT_EQ(test::LeBytes(pasta / "CAIXA01.ini"),
              "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=7\r\nLog Atividades=1\r\n");
}

// A code that the server lacks is no failure: the row is to be deleted on the PDV, and deleting 0
// rows counts as applied, hence exit code 0.
TEST_F(OperadorTest, SimulacaoSemFalhasSaiComZero) {
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7891', 77)");
    Enfileira(
        {{"BARRAS", "I", "WHERE BRR_BARRA = '7891'"}, {"BARRAS", "I", "WHERE BRR_BARRA = '000'"}});
    const auto pdvAntes = Conteudo(bancoPdv);
    std::ostringstream saida;
    EXPECT_EQ(SimulaLote(*servico, saida), 0);
    EXPECT_NE(saida.str().find("no such row on the server: would delete 0 rows"), std::string::npos)
        << saida.str();
    EXPECT_EQ(Conteudo(bancoPdv), pdvAntes);
}

// --- The head office's queue report ---

TEST_F(OperadorTest, RelatorioDaFila) {
    // Table, operation, clause, branch, register, date and time, in code order.
    Enfileira({{"BARRAS", "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "10:00:00"},
               {"COR", "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "10:00:00"},
               {"BARRAS", "I", "WHERE 1 = 1", 1, 3, "2026-01-02", "09:30:00"},
               {"BARRAS", "I", "WHERE 1 = 1", 1, 4, "2026-01-01", "23:00:00"},
               {"BARRAS", "I", "WHERE 1 = 1", 2, 3, "2026-01-03", "07:00:00"},
               {"COR", "I", "WHERE 1 = 1", 2, 3, "2026-01-03", "07:00:00"}});
    const auto antes = Conteudo(bancoServidor);
    std::ostringstream saida, erro;
    // Registers come sorted by their oldest entry, not by number: register 4 of branch 1 leads
    // with 2026-01-01. Register 3 of branch 1 has three entries, and its oldest, 09:30, was queued
    // after one of 10:00, so the report takes the minimum and not the first code.
    EXPECT_EQ(ComandoRelatorioFila(*maquina, configuracao, false, saida, erro), 0) << erro.str();
    EXPECT_EQ(saida.str(), "  Branch   Register   Pending  Oldest entry\n"
                           "       1          4         1  2026-01-01 23:00:00\n"
                           "       1          3         3  2026-01-02 09:30:00\n"
                           "       2          3         2  2026-01-03 07:00:00\n"
                           "6 entries pending for 3 registers\n");
    saida.str("");
    EXPECT_EQ(ComandoRelatorioFila(*maquina, configuracao, true, saida, erro), 0);
    auto j = nlohmann::json::parse(saida.str());
    ASSERT_EQ(j["registers"].size(), 3u);
    EXPECT_EQ(j["registers"][1]["branch"], 1);
    EXPECT_EQ(j["registers"][1]["register"], 3);
    EXPECT_EQ(j["registers"][1]["pending"], 3);
    EXPECT_EQ(j["registers"][1]["oldest"], "2026-01-02T09:30:00");
    EXPECT_EQ(Conteudo(bancoServidor), antes);

    GravaSysemp(servidor.Porta(), (pasta / "nao_existe.fdb").string());
    saida.str("");
    // A database that cannot be opened gives exit code 1 and a reason on the error stream, so a
    // script reading the report does not take the reason for data.
    EXPECT_EQ(ComandoRelatorioFila(*maquina, configuracao, false, saida, erro), 1);
    EXPECT_NE(erro.str().find("the queue could not be read"), std::string::npos);
}

TEST(EstadoCicloTest, GravacaoAtomicaSubstituiOArquivo) {
    test::PastaTemporaria pasta;
    const auto arquivo = pasta / "CAIXA01.status.json";
    platform::GravaArquivoAtomico(arquivo, "primeiro");
    platform::GravaArquivoAtomico(arquivo, "segundo");
    EXPECT_EQ(test::LeBytes(arquivo), "segundo");
    // Counting the folder's entries shows that the temporary file used for each write has been
    // renamed and not left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta.Caminho()), fs::directory_iterator()), 1);
    // The parent folder is not created on demand; its absence is an error.
    EXPECT_THROW(platform::GravaArquivoAtomico(pasta / "falta" / "x.json", "y"),
                 platform::ErroEntradaSaida);
}

// --- Progress at a terminal ---

TEST(ProgressoTest, LinhaEVelocidade) {
    // 30 entries in 2 seconds are 15 a second, and the 90 that remain take 6 seconds. With no time
    // elapsed there is no speed to go by, so the time left is shown as unknown.
    EXPECT_EQ(Progresso::Linha(30, 120, 2.0), "30/120 entries, 15.0 entries/s, 0:06 left");
    EXPECT_EQ(Progresso::Linha(0, 10, 0.0), "0/10 entries, 0.0 entries/s, --:-- left");
    test::RelogioFalso relogio;
    std::ostringstream saida;
    {
        // In a block of its own because the destructor writes the final line feed, which the
        // comparison below expects.
        Progresso p(saida, relogio);
        p.Mostra(1, 3);
        relogio.agora.segundo += 1;
        p.Mostra(2, 3);
        relogio.agora.segundo += 1;
        p.Mostra(3, 3);
    }
    // Each update returns to the start of the line and overwrites it. The second text is one
    // character shorter than the first, "0:01" against "--:--", so a space covers the old last
    // letter. Speed counts from the object's creation: 2 entries after 1 second, then 3 after 2
    // seconds, which is 1.5.
    EXPECT_EQ(saida.str(), "\r1/3 entries, 0.0 entries/s, --:-- left"
                           "\r2/3 entries, 2.0 entries/s, 0:01 left "
                           "\r3/3 entries, 1.5 entries/s, 0:00 left\n");
}

// --- The built executable, as the station's IT staff run it ---

TEST_F(OperadorTest, ComandosNoExecutavel) {
    fs::remove(pasta / "replicorda");
    fs::copy_file(REPLICORDA_EXECUTAVEL, pasta / "replicorda");
    // The real program takes its station from the machine it runs on, so CAIXA01 does not apply
    // here, and the record's file name is built from this name.
    const std::string estacao = test::NomeEstacaoDestaMaquina();
    test::RegistraEstaMaquina(servidor, bancoPdv);
    const std::vector<std::string> ambiente = {
        "NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
        "REPLICORDA_SENHA_COFRE=" + servidor.Senha("SYSDBA"),
        // The entries are dated in the past of this machine's clock.
        "REPLICORDA_ALERTA_PENDENTE_MINUTOS=100000000"};
    // Takes its arguments by value so that it can put the executable's path in front of them.
    auto roda = [&](std::vector<std::string> argumentos) {
        argumentos.insert(argumentos.begin(), (pasta / "replicorda").string());
        return test::ExecutaProcesso(argumentos, ambiente, "", servidor.Pasta() / "tmp");
    };
    auto r = roda({"--help"});
    for (const char* item :
         {"--status [--json] [--live]", "--dry-run", "--queue-report [--json]",
          "REPLICORDA_ALERTA_FALHA_MINUTOS", "REPLICORDA_ALERTA_PENDENTE_MINUTOS",
          "REPLICORDA_ALERTA_SEM_CICLO_MINUTOS", "REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS",
          ".status.json"})
        EXPECT_NE(r.saida.find(item), std::string::npos) << item;
    r = roda({"--status"});
    EXPECT_EQ(r.codigoSaida, 2) << r.saida;

    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}});
    r = roda({"--dry-run"});
    EXPECT_EQ(r.codigoSaida, 1) << r.saida;
    EXPECT_NE(r.saida.find("would fail: "), std::string::npos) << r.saida;
    EXPECT_FALSE(fs::exists(pasta / "log"));

    r = roda({"--once"});
    // A cycle with a failing entry still ends normally for --once. The failure is in the record,
    // and --status reports it.
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_EQ(r.saida.find("entries/s"), std::string::npos)
        << "no progress line without a terminal";
    EXPECT_TRUE(fs::exists(pasta / (estacao + ".status.json")));

    r = roda({"--status", "--live"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_EQ(r.saida.rfind("REPLICORDA OK - in step\n", 0), 0u) << r.saida;
    EXPECT_NE(r.saida.find("Now on the server: 1 entries pending"), std::string::npos) << r.saida;
    // The first argument chooses the command, so the order matters. An unknown command ends with
    // 2; a wrong option after --status, tried next, ends with 3, since there 2 would mean
    // CRITICAL.
    r = roda({"--json", "--status"});
    EXPECT_EQ(r.codigoSaida, 2) << "--json is an option of --status, not a command";
    r = roda({"--status", "--verbose"});
    EXPECT_EQ(r.codigoSaida, 3) << "a monitoring plugin's usage error is UNKNOWN";
    EXPECT_EQ(r.saida.rfind("REPLICORDA UNKNOWN - unknown option --verbose", 0), 0u) << r.saida;
    r = roda({"--status", "--json"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_EQ(nlohmann::json::parse(r.saida)["failing_entries"][0]["table"], "NAO_CATALOGADA");

    r = roda({"--status"});
    EXPECT_EQ(r.codigoSaida, 0);
    auto comAlerta = ambiente;
    // A setting that is not a number must not fall back to its default unnoticed: the check ends
    // as UNKNOWN and names the setting.
    comAlerta.push_back("REPLICORDA_ALERTA_SEM_CICLO_MINUTOS=abc");
    r = test::ExecutaProcesso({(pasta / "replicorda").string(), "--status"}, comAlerta, "",
                              servidor.Pasta() / "tmp");
    EXPECT_EQ(r.codigoSaida, 3) << r.saida;
    EXPECT_NE(r.saida.find("REPLICORDA_ALERTA_SEM_CICLO_MINUTOS"), std::string::npos);

    // JSON on every path of --status --json: an invalid setting, an unknown option.
    comAlerta.push_back("REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS=0");
    for (const auto& argumentos : std::vector<std::vector<std::string>>{
             {"--status", "--json"}, {"--status", "--json", "--live"}}) {
        auto linha = argumentos;
        linha.insert(linha.begin(), (pasta / "replicorda").string());
        r = test::ExecutaProcesso(linha, comAlerta, "", servidor.Pasta() / "tmp");
        EXPECT_EQ(r.codigoSaida, 3) << r.saida;
        const auto j = nlohmann::json::parse(r.saida);
        EXPECT_EQ(j["check"]["state"], "UNKNOWN");
        EXPECT_EQ(j["check"]["exit_code"], 3);
        EXPECT_NE(j["check"]["problems"][0]["text"].get<std::string>().find(
                      "REPLICORDA_ALERTA_SEM_CICLO_MINUTOS"),
                  std::string::npos);
    }
    // --json comes after the bad option and still decides the format, so the arguments have to be
    // scanned for it even though parsing fails earlier.
    r = roda({"--status", "--verbose", "--json"});
    EXPECT_EQ(r.codigoSaida, 3);
    EXPECT_EQ(nlohmann::json::parse(r.saida)["check"]["problems"][0]["text"],
              "unknown option --verbose");
    r = test::ExecutaProcesso({(pasta / "replicorda").string(), "--queue-report", "--json"},
                              comAlerta, "", servidor.Pasta() / "tmp");
    EXPECT_EQ(r.codigoSaida, 1);
    // The captured output has the JSON followed by the program's own "replicorda:" message, so
    // only the part before that is parsed.
    EXPECT_TRUE(
        nlohmann::json::parse(r.saida.substr(0, r.saida.find("replicorda:"))).contains("error"))
        << r.saida;

    r = roda({"--queue-report", "--json", "--bogus"});
    EXPECT_EQ(r.codigoSaida, 1);
    EXPECT_TRUE(
        nlohmann::json::parse(r.saida.substr(0, r.saida.find("replicorda:"))).contains("error"))
        << r.saida;

    r = roda({"--queue-report"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("1 entries pending for 1 registers"), std::string::npos) << r.saida;

    // The head office's page, written where asked.
    const auto pagina = servidor.Pasta() / "tmp" / "fila.html";
    r = roda({"--queue-report", "--html", pagina.string()});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_EQ(r.saida, "wrote " + pagina.string() + ": 1 entries pending for 1 registers\n");
    EXPECT_NE(test::LeBytes(pagina).find("<td class=\"n pending\">1</td>"), std::string::npos);
    // Removed so that the next check can tell whether the refused combination of --html and --json
    // wrote a page after all.
    fs::remove(pagina);
    r = roda({"--queue-report", "--html", pagina.string(), "--json"});
    EXPECT_EQ(r.codigoSaida, 1) << r.saida;
    EXPECT_FALSE(fs::exists(pagina));
    // A missing file name is a usage error, 2, unlike the 1 for options that do not go together.
    r = roda({"--queue-report", "--html"});
    EXPECT_EQ(r.codigoSaida, 2) << "FILE missing: " << r.saida;
}

} // namespace
} // namespace replicorda
