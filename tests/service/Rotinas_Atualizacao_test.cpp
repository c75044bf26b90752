#include "FalhasTeste.h"
#include "ServicoTeste.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Transacao.h"
#include "platform/Codificacao.h"
#include "platform/Executavel.h"
#include "service/Rotinas.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using platform::NumerosVersao;
using platform::PlataformaExecutavel;
using test::GravaBytes;
using test::LeBytes;

std::string Build(const NumerosVersao& versao) {
    return test::ExecutavelComVersao(VERSAO_AMOSTRA, versao);
}

// The self-update against a server holding ARQUIVOS_SECUNDARIOS rows, with a fake process
// launcher. The running executable is a real Linux executable in the test's folder.
class AtualizacaoTest : public test::ServicoTeste {
protected:
    explicit AtualizacaoTest(const char* varianteServidor = nullptr)
        : test::ServicoTeste(varianteServidor), antigo(Build({1, 0, 0, 1})) {
        Prepara();
        GravaBytes(maquina->executavel, antigo);
        fs::permissions(maquina->executavel, fs::perms::owner_all);
        chaves = GeraChaves();
        GravaChave(pasta / ArquivoChavePublica, chaves.publica, false);
    }

    void Prepara() {
        maquina->executavel = pasta / "replicorda";
        servico->Contexto().campos.VersaoExe = "1.0.00.0001";
        Conecta();
    }

    void Guarda(const std::optional<std::string>& versao, const std::optional<std::string>& blob) {
        GuardaExecutavel(versao, blob);
    }

    std::string Assinado(const std::string& exe, const std::string& versao) {
        return AssinaAtualizacao(exe, PlataformaExecutavel::LinuxX86_64, versao, chaves.secreta);
    }

    // Runs the check; true when it ended the process.
    bool Verifica() {
        try {
            ultimo = VerificaAtualizacao(servico->Contexto());
            return false;
        } catch (const test::ProcessoEncerrado& e) {
            EXPECT_EQ(e.codigo, 0);
            return true;
        }
    }

    // Nothing moved: the running executable as it was and runnable, no backup, no download,
    // no script, nothing started.
    void NadaMudou(const std::string& caso) {
        EXPECT_TRUE(LeBytes(maquina->executavel) == antigo) << caso;
        EXPECT_NE(fs::status(maquina->executavel).permissions() & fs::perms::owner_exec,
                  fs::perms::none)
            << caso;
        EXPECT_FALSE(fs::exists(pasta / "Replicorda_001")) << caso;
        EXPECT_FALSE(fs::exists(pasta / "Temp" / "Replicorda")) << caso;
        EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.sh")) << caso;
        EXPECT_TRUE(processos->linhas.empty()) << caso;
        EXPECT_FALSE(servico->Dados().QGenServidor.Aberta()) << caso;
    }

    void LimpaErros() {
        fs::remove(pasta / "log" / platform::CaminhoDeTexto("Março") / "Replicorda" / "Erros" /
                   "15-03-2019.txt");
    }

    // The one error entry of a refusal, with `motivo` in it.
    void UmaRecusa(const std::string& caso, const std::string& versao, const std::string& motivo) {
        auto erros = Erros();
        EXPECT_EQ(erros.rfind("09:05:07\tVerificaAtualizacao\r\nThe update to version " + versao +
                                  " was not installed: ",
                              0),
                  0u)
            << caso << ": " << erros;
        EXPECT_NE(erros.find(motivo), std::string::npos) << caso << ": " << erros;
        EXPECT_EQ(std::count(erros.begin(), erros.end(), '\t'), 1) << caso << ": " << erros;
    }

    // The restart script the update writes for this folder.
    std::string ScriptEsperado(const std::string& versao, std::size_t tamanhoBlob,
                               bool reiniciaServico) {
        platform::ScriptAtualizacao d;
        d.executavel = servico->Maquina().CaminhoExecutavel();
        d.backup = pasta / "Replicorda_001";
        d.script = pasta / "Temp" / "AtuRepli.sh";
        d.marcaFalha = pasta / "Temp" / "AtuRepli.falha";
        d.prova = pasta / "Temp" / "AtuRepli.ok";
        d.versao = versao;
        d.falha = versao + " " + std::to_string(tamanhoBlob);
        d.esperaSegundos = 120 + 2 * servico->Contexto().campos.SegundosPausa;
        d.reiniciaServico = reiniciaServico;
        return platform::TextoScript(platform::LinhasScriptAtualizacao(d));
    }

    const std::string antigo;
    ParDeChaves chaves;
    ResultadoAtualizacao ultimo;
};

TEST_F(AtualizacaoTest, SemAtualizacao) {
    struct {
        const char* nome;
        std::optional<std::string> versao;
        std::string local;
    } casos[] = {
        {"igual", "1.0.00.0001", "1.0.00.0001"},
        {"maisVelha", "0.9.99.9999", "1.0.00.0001"},
        {"doisDezContraTres", "3.0.00.0000", "2.10.00.0001"},
        // Newer number by number, older as joined digits: both must agree.
        {"doisContraUmDez", "2.0.00.0000", "1.10.00.0000"},
        {"grandeDemais", "25.12.99.9999", "1.0.00.0001"},
        {"nula", std::nullopt, "1.0.00.0001"},
        {"vazia", "", "1.0.00.0001"},
        {"semDigitos", "nova", "1.0.00.0001"},
        {"localSemNumero", "1.0.00.0002", ""},
    };
    EXPECT_FALSE(Verifica()); // no row at all
    EXPECT_EQ(ultimo.desfecho, DesfechoAtualizacao::SemVersao);
    EXPECT_FALSE(servico->Dados().QGenServidor.Aberta());
    for (const auto& c : casos) {
        Guarda(c.versao,
               Assinado(Build({1, 0, 0, 2}), c.versao && !c.versao->empty() ? *c.versao : "x"));
        servico->Contexto().campos.VersaoExe = c.local;
        EXPECT_FALSE(Verifica()) << c.nome;
        EXPECT_EQ(ultimo.desfecho, DesfechoAtualizacao::EmDia) << c.nome;
        NadaMudou(c.nome);
    }
    EXPECT_FALSE(fs::exists(pasta / "Temp"));
    EXPECT_EQ(Erros(), "");
}

TEST_F(AtualizacaoTest, InstalaAssinadaEReinicia) {
    fs::create_directory(pasta / "Temp");
    GravaBytes(pasta / "Temp" / "Replicorda", "download velho");
    GravaBytes(pasta / "Temp" / "AtuRepli.sh", "script velho");
    const auto novo = Build({1, 0, 123, 65535});
    const auto blob = Assinado(novo, "1.0.123.65535");
    Guarda("1.0.123.65535", blob);
    EXPECT_TRUE(Verifica());
    EXPECT_TRUE(LeBytes(maquina->executavel) == novo); // the executable alone, no header
    EXPECT_NE(fs::status(maquina->executavel).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_TRUE(LeBytes(pasta / "Replicorda_001") == antigo);
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "Replicorda"));
    auto script = pasta / "Temp" / "AtuRepli.sh";
    EXPECT_EQ(LeBytes(script), ScriptEsperado("1.0.123.65535", blob.size(), false));
    // Outside the service manager the script proves the new build with one cycle of its own.
    EXPECT_NE(LeBytes(script).find("timeout -k 10 130 " + maquina->executavel.string() + " --once"),
              std::string::npos);
    EXPECT_EQ(fs::status(script).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(processos->linhas, std::vector<std::string>{script.string() + " "});
    EXPECT_EQ(processos->pastas, std::vector<fs::path>{pasta / "Temp"});
    EXPECT_EQ(Erros(), "");
    EXPECT_EQ(Atividades(), std::vector<std::string>{}); // the check writes no activity line
}

TEST_F(AtualizacaoTest, NumeracaoDosBackups) {
    GravaBytes(pasta / "Replicorda_002", "b");
    EXPECT_EQ(ProximoNomeBackup(servico->Contexto()), pasta / "Replicorda_001");
    GravaBytes(pasta / "Replicorda_001", "a");
    EXPECT_EQ(ProximoNomeBackup(servico->Contexto()), pasta / "Replicorda_003");
    Guarda("1.0.123.65535", Assinado(Build({1, 0, 123, 65535}), "1.0.123.65535"));
    EXPECT_TRUE(Verifica());
    EXPECT_TRUE(LeBytes(pasta / "Replicorda_003") == antigo);
    // A running file named with ".exe" gets ".exe" backups and download.
    maquina->executavel = pasta / "Replicorda.exe";
    EXPECT_EQ(ProximoNomeBackup(servico->Contexto()), pasta / "Replicorda_001.exe");
}

// Under the service manager the script starts the service, and deletes the backup only
// once it runs; otherwise it puts the backup back and notes which build failed.
TEST_F(AtualizacaoTest, SobOSystemdOScriptReiniciaOServico) {
    auto m = std::make_unique<test::MaquinaFalsa>();
    m->executavel = pasta / "replicorda";
    auto p = std::make_unique<test::ProcessosFalsos>();
    servico.reset();
    servico = std::make_unique<TTavReplicorda>(
        TTavReplicorda::Plataforma{std::move(m), std::make_unique<test::RelogioFalso>(),
                                   std::move(p), true},
        configuracao);
    Conecta();
    servico->Contexto().campos.VersaoExe = "1.0.00.0001";
    const auto blob = Assinado(Build({1, 0, 123, 65535}), "1.0.123.65535");
    Guarda("1.0.123.65535", blob);
    servico->Contexto().campos.SegundosPausa = 7;
    EXPECT_TRUE(Verifica());
    const auto script = pasta / "Temp" / "AtuRepli.sh";
    EXPECT_EQ(LeBytes(script), ScriptEsperado("1.0.123.65535", blob.size(), true));
    // It waits two minutes and twice the pause for the new build's proof.
    EXPECT_NE(LeBytes(script).find("fim=$(($(date +%s) + 134))"), std::string::npos);
    EXPECT_NE(LeBytes(script).find("systemctl start tavreplicorda"), std::string::npos);
}

// The attacks on the self-update that were shown on a real server, each refused: the
// running executable stays, no backup is made, the pass goes on, one error entry says why.
TEST_F(AtualizacaoTest, AtaquesRecusados) {
    const std::string versao = "1.0.123.65535";
    const auto genuino = Assinado(Build({1, 0, 123, 65535}), versao);
    const auto velhoGenuino = Assinado(Build({0, 99, 0, 0}), "0.99.00.0000");
    const auto outraVersaoDentro = Assinado(Build({1, 0, 122, 0}), versao);
    struct {
        const char* nome;
        std::string versao;
        std::string blob;
        const char* motivo;
    } casos[] = {
        // 1. A genuine blob re-split: bytes of its start moved into VERSAO, or the genuine
        // blob stored under another newer VERSAO.
        {"reDividido", versao + genuino.substr(0, 4), genuino.substr(4), "not four decimal"},
        {"reDivididoSemCabecalho", versao, genuino.substr(4), "format 2"},
        {"outroVersao", "1.0.124.0000", genuino, "signed as version 1.0.123.65535, not 1.0.124"},
        // 2. A genuine older build whose joined digits are larger (99000000 > 1000001).
        {"maisVelhoComMaisDigitos", "0.99.00.0000", velhoGenuino, "not newer than the running"},
        // 3. Signed as one version, carrying another in the file: would reinstall forever.
        {"versaoEmbutidaDiferente", versao, outraVersaoDentro,
         "carries the version 1.0.122.0000, not 1.0.123.65535"},
        // 4. An unsigned row (here: the bare executable).
        {"semAssinatura", versao, Build({1, 0, 123, 65535}), "sign it again"},
    };
    for (const auto& c : casos) {
        LimpaErros();
        Guarda(c.versao, c.blob);
        EXPECT_FALSE(Verifica()) << c.nome;
        EXPECT_EQ(ultimo.desfecho, DesfechoAtualizacao::Recusada) << c.nome;
        UmaRecusa(c.nome, c.versao, c.motivo);
        NadaMudou(c.nome);
        // The same row again: not downloaded, not logged.
        auto antes = Erros();
        EXPECT_FALSE(Verifica()) << c.nome;
        EXPECT_EQ(ultimo.desfecho, DesfechoAtualizacao::JaRecusada) << c.nome;
        EXPECT_EQ(Erros(), antes) << c.nome;
    }
    // The genuine build still installs.
    Guarda(versao, genuino);
    EXPECT_TRUE(Verifica());
    EXPECT_TRUE(LeBytes(pasta / "Replicorda_001") == antigo);
}

TEST_F(AtualizacaoTest, OutrasRecusas) {
    const std::string versao = "1.0.123.65535";
    const auto exe = Build({1, 0, 123, 65535});
    auto adulterado = Assinado(exe, versao);
    adulterado[InicioExecutavel + 1000] ^= 1;
    struct {
        const char* nome;
        std::optional<std::string> blob;
        const char* motivo;
    } casos[] = {
        {"chaveErrada",
         AssinaAtualizacao(exe, PlataformaExecutavel::LinuxX86_64, versao, GeraChaves().secreta),
         "signature does not match"},
        {"byteAdulterado", adulterado, "SHA-512 does not match"},
        {"primeiroFormato", exe + std::string(64, 's') + "RPLSIG01", "sign it again"},
        {"paraWindows",
         AssinaAtualizacao(exe, PlataformaExecutavel::WindowsX86_64, versao, chaves.secreta),
         "signed for Windows x86-64"},
        {"naoExecutavel", Assinado("#!/bin/sh\nexit 0\n", versao), "not an executable for Linux"},
        {"vazio", std::string(), "empty"},
        {"nulo", std::nullopt, "empty"},
    };
    for (const auto& c : casos) {
        LimpaErros();
        Guarda(versao, c.blob);
        servico->Contexto().atualizacao.VersaoRecusada.clear(); // each case logs as a new row would
        EXPECT_FALSE(Verifica()) << c.nome;
        UmaRecusa(c.nome, versao, c.motivo);
        NadaMudou(c.nome);
    }
}

// No download storms: without the public key, above the size limit, or once refused,
// nothing is downloaded; a changed row is checked again.
TEST_F(AtualizacaoTest, NadaBaixadoSemChaveOuAcimaDoLimite) {
    const std::string versao = "1.0.123.65535";
    const auto genuino = Assinado(Build({1, 0, 123, 65535}), versao);
    fs::rename(pasta / ArquivoChavePublica, pasta / "guardada.pub");
    Guarda(versao, genuino);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Verifica());
    UmaRecusa("semChave", versao, "No key file");
    EXPECT_NE(Erros().find("nothing was downloaded"), std::string::npos);
    EXPECT_FALSE(fs::exists(pasta / "Temp"));
    NadaMudou("semChave");
    fs::rename(pasta / "guardada.pub", pasta / ArquivoChavePublica);

    // Above the limit.
    LimpaErros();
    configuracao.limiteAtualizacaoMiB = 1;
    NovoProcesso();
    Prepara();
    auto grande = Build({1, 0, 123, 65535});
    grande.resize(1024 * 1024 + 1, '\0');
    Guarda(versao, Assinado(grande, versao));
    EXPECT_FALSE(Verifica());
    UmaRecusa("grande", versao, "more than the limit of 1 MiB (REPLICORDA_LIMITE_ATUALIZACAO_MIB)");
    EXPECT_FALSE(fs::exists(pasta / "Temp"));
    // A changed row (another length) is checked again, and installs.
    Guarda(versao, genuino);
    EXPECT_TRUE(Verifica());
}

TEST_F(AtualizacaoTest, LimiteInvalidoParaOServico) {
    struct {
        const char* valor;
        bool aceito;
        std::int64_t limite;
    } casos[] = {{"", true, 64},           {"1", true, 1},     {"4096", true, 4096},
                 {"0", false, 0},          {"4097", false, 0}, {"-5", false, 0},
                 {"64MiB", false, 0},      {"0x40", false, 0}, {" 64 ", true, 64},
                 {"99999999999", false, 0}};
    for (const auto& c : casos) {
        ::setenv("REPLICORDA_LIMITE_ATUALIZACAO_MIB", c.valor, 1);
        if (c.aceito) {
            EXPECT_EQ(LeConfiguracao().limiteAtualizacaoMiB, c.limite) << c.valor;
        } else {
            try {
                LeConfiguracao();
                ADD_FAILURE() << c.valor;
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("REPLICORDA_LIMITE_ATUALIZACAO_MIB"),
                          std::string::npos)
                    << e.what();
            }
        }
    }
    ::unsetenv("REPLICORDA_LIMITE_ATUALIZACAO_MIB");
}

// The recovery paths: whatever fails, the executable's path holds the running build and
// the error log says why.
TEST_F(AtualizacaoTest, FalhasAoTrocarOExecutavel) {
    const std::string versao = "1.0.123.65535";
    Guarda(versao, Assinado(Build({1, 0, 123, 65535}), versao));
    {
        // The running executable cannot be replaced (its backup is a copy, as where no hard
        // link can be made, and is deleted again).
        test::Imutavel preso(maquina->executavel);
        if (!preso.Ativo())
            GTEST_SKIP() << "no immutable attribute on this file system";
        EXPECT_FALSE(Verifica());
    }
    UmaRecusa("primeiraMudanca", versao,
              "the new executable could not be put in place (Cannot rename file");
    NadaMudou("primeiraMudanca");

    LimpaErros();
    servico->Contexto().atualizacao.VersaoRecusada.clear();
    {
        // Nothing can leave the Temp folder: the backup, a hard link, is deleted again and
        // the running executable stays.
        fs::create_directory(pasta / "Temp");
        test::Imutavel soAcrescenta(pasta / "Temp", test::Imutavel::Atributo::SoAcrescenta);
        EXPECT_FALSE(Verifica());
    }
    UmaRecusa("segundaMudanca", versao, "the new executable could not be put in place");
    EXPECT_NE(Erros().find("; the running one stays"), std::string::npos);
    // The folder kept them.
    fs::remove(pasta / "Temp" / "Replicorda");
    fs::remove(pasta / "Temp" / "AtuRepli.sh");
    NadaMudou("segundaMudanca");

    LimpaErros();
    servico->Contexto().atualizacao.VersaoRecusada.clear();
    {
        // The download cannot be saved.
        GravaBytes(pasta / "Temp" / "Replicorda", "preso");
        test::Imutavel preso(pasta / "Temp" / "Replicorda");
        EXPECT_FALSE(Verifica());
    }
    UmaRecusa("downloadNaoGravado", versao, "the download was not saved: Cannot open file");
    EXPECT_EQ(LeBytes(pasta / "Temp" / "Replicorda"), "preso");
    fs::remove(pasta / "Temp" / "Replicorda");
    NadaMudou("downloadNaoGravado");
}

// The old build, put back by the restart script, says at its next start which version did
// not start, and does not install that build again.
TEST_F(AtualizacaoTest, VersaoQueNaoIniciouERelatada) {
    const std::string versao = "1.0.123.65535";
    const auto blob = Assinado(Build({1, 0, 123, 65535}), versao);
    Guarda(versao, blob);
    fs::create_directory(pasta / "Temp");
    GravaBytes(pasta / "Temp" / "AtuRepli.falha",
               versao + " " + std::to_string(blob.size()) + "\n");
    RelataAtualizacaoNaoIniciada(servico->Contexto());
    auto erros = Erros();
    EXPECT_EQ(erros, "09:05:07\tVerificaAtualizacao\r\nThe update to version 1.0.123.65535 did "
                     "not start; version 1.0.00.0001 was put back and runs again. That build is "
                     "not installed again until this service restarts or the stored build "
                     "changes\r\n\r\n");
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.falha"));
    EXPECT_FALSE(Verifica());
    EXPECT_EQ(ultimo.desfecho, DesfechoAtualizacao::JaRecusada);
    EXPECT_EQ(Erros(), erros);
    NadaMudou("naoIniciou");
    RelataAtualizacaoNaoIniciada(servico->Contexto()); // once only
    EXPECT_EQ(Erros(), erros);
}

// A failure of the station itself (a file that could not be written or renamed) is not
// held against the stored build: the next pass tries it again and installs it.
TEST_F(AtualizacaoTest, FalhaLocalETentadaDeNovo) {
    const std::string versao = "1.0.123.65535";
    Guarda(versao, Assinado(Build({1, 0, 123, 65535}), versao));
    fs::create_directory(pasta / "Temp");
    GravaBytes(pasta / "Temp" / "Replicorda", "preso");
    {
        test::Imutavel preso(pasta / "Temp" / "Replicorda");
        if (!preso.Ativo())
            GTEST_SKIP() << "no immutable attribute on this file system";
        EXPECT_FALSE(Verifica());
        EXPECT_EQ(ultimo.desfecho, DesfechoAtualizacao::Recusada);
        UmaRecusa("naoGravado", versao, "the download was not saved");
        EXPECT_EQ(servico->Contexto().atualizacao.VersaoRecusada, "");
        // Still failing: tried, and logged, again.
        EXPECT_FALSE(Verifica());
        EXPECT_EQ(ultimo.desfecho, DesfechoAtualizacao::Recusada);
    }
    EXPECT_TRUE(Verifica());
    EXPECT_TRUE(LeBytes(pasta / "Replicorda_001") == antigo);
}

// The restart script could not be started: the running build goes back to the
// executable's path, and nothing of the update stays.
TEST_F(AtualizacaoTest, ScriptQueNaoIniciaDesfazATroca) {
    const std::string versao = "1.0.123.65535";
    Guarda(versao, Assinado(Build({1, 0, 123, 65535}), versao));
    processos->cria = false;
    EXPECT_FALSE(Verifica());
    UmaRecusa("scriptNaoIniciou", versao,
              "the restart script could not be started; the running executable was put back");
    processos->linhas.clear();
    NadaMudou("scriptNaoIniciou");
    EXPECT_EQ(servico->Contexto().atualizacao.VersaoRecusada, "");
}

// The proof a new build leaves for its restart script: only while a script waits.
TEST_F(AtualizacaoTest, ProvaDoPrimeiroCiclo) {
    servico->Contexto().campos.VersaoExe = "1.0.123.65535";
    ProvaCicloCompleto(servico->Contexto());
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.ok"));
    fs::create_directory(pasta / "Temp");
    GravaBytes(pasta / "Temp" / "AtuRepli.sh", "#!/bin/sh\n");
    ProvaCicloCompleto(servico->Contexto());
    EXPECT_EQ(LeBytes(pasta / "Temp" / "AtuRepli.ok"), "1.0.123.65535\n");
    EXPECT_EQ(Erros(), "");
}

// VERSAO read from a VARCHAR column and from a CHAR one, which pads it with blanks: the
// same text, the same outcome.
class AtualizacaoVersaoTest : public AtualizacaoTest,
                              public ::testing::WithParamInterface<const char*> {
protected:
    AtualizacaoVersaoTest() : AtualizacaoTest(GetParam()) {}
};

TEST_P(AtualizacaoVersaoTest, VersaoSemBrancosAoFim) {
    struct {
        const char* nome;
        std::string versao;
        DesfechoAtualizacao desfecho;
        const char* motivo;
    } casos[] = {
        {"igual", "1.0.00.0001", DesfechoAtualizacao::EmDia, ""},
        {"brancosAoFim", "1.0.00.0001   ", DesfechoAtualizacao::EmDia, ""},
        {"brancoNoInicio", " 1.0.123.65535", DesfechoAtualizacao::Recusada, "not four decimal"},
    };
    for (const auto& c : casos) {
        LimpaErros();
        servico->Contexto().atualizacao.VersaoRecusada.clear();
        Guarda(c.versao, Assinado(Build({1, 0, 123, 65535}), "1.0.123.65535"));
        EXPECT_FALSE(Verifica()) << c.nome;
        EXPECT_EQ(ultimo.desfecho, c.desfecho) << c.nome;
        EXPECT_EQ(ultimo.versao, c.versao.substr(0, c.versao.find_last_not_of(' ') + 1)) << c.nome;
        if (*c.motivo)
            UmaRecusa(c.nome, ultimo.versao, c.motivo);
        NadaMudou(c.nome);
    }
    // A newer build installs, its version read as it was stored.
    Guarda("1.0.123.65535", Assinado(Build({1, 0, 123, 65535}), "1.0.123.65535"));
    EXPECT_TRUE(Verifica());
    EXPECT_NE(LeBytes(pasta / "Temp" / "AtuRepli.sh").find("= 1.0.123.65535 ]"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Coluna, AtualizacaoVersaoTest,
                         ::testing::Values(nullptr, "versao_char.sql"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param ? "Char" : "Varchar");
                         });

} // namespace
} // namespace replicorda
