// The built executable, run as a station would run it: a copy in a folder of its own.

#include "Espera.h"
#include "EstacaoTeste.h"
#include "Falsos.h"
#include "Processo.h"
#include "ServicoTeste.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Transacao.h"
#include "platform/Codificacao.h"
#include "platform/Executavel.h"
#include "service/SenhaBanco.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The executable running in the background, its output going to files.
class Execucao {
public:
    Execucao(const fs::path& exe, const std::vector<std::string>& argumentos,
             const std::vector<std::string>& ambiente)
        : saida_(exe.parent_path() / "stdout.txt"), erro_(exe.parent_path() / "stderr.txt") {
        std::vector<std::string> args{exe.string()};
        args.insert(args.end(), argumentos.begin(), argumentos.end());
        auto env = test::AmbienteCom(ambiente);
        auto argv = test::ParaExec(args);
        auto envp = test::ParaExec(env);
        pid_ = fork();
        if (pid_ == 0) {
            int o = open(saida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(erro_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int n = open("/dev/null", O_RDONLY);
            dup2(n, 0);
            dup2(o, 1);
            dup2(e, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Execucao() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Sinal(int sinal) { kill(pid_, sinal); }
    // The exit code, or -1 when it did not end in time.
    int Espera(std::chrono::milliseconds limite = 20s) {
        int codigo = -1;
        test::EsperaAte(
            [&] {
                int status = 0;
                rusage uso{};
                if (wait4(pid_, &status, WNOHANG, &uso) != pid_)
                    return false;
                pid_ = -1;
                picoRssKb_ = uso.ru_maxrss;
                codigo = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limite, 10ms);
        return codigo;
    }
    bool EsperaSaida(const std::string& trecho, std::chrono::milliseconds limite = 20s) {
        return test::EsperaAte([&] { return Saida().find(trecho) != std::string::npos; }, limite,
                               10ms);
    }
    std::string Saida() const { return test::LeBytes(saida_); }
    std::string Erro() const { return test::LeBytes(erro_); }
    // Peak resident memory of the ended process, in KiB.
    long PicoRssKb() const { return picoRssKb_; }

private:
    fs::path saida_, erro_;
    pid_t pid_ = -1;
    long picoRssKb_ = 0;
};

// A station folder with a copy of the built executable, SYSEMP.DAT naming the test
// server and PDV databases, the vault holding the scrambled server password, and this
// machine's name registered in PARAMETROSECF (register 3, branch 1).
class ReplicordaTest : public test::ServicoTeste {
protected:
    ReplicordaTest() {
        fs::copy_file(REPLICORDA_EXECUTAVEL, pasta / "replicorda");
        ini = pasta / (test::NomeEstacaoDestaMaquina() + ".ini");
        test::RegistraEstaMaquina(servidor, bancoPdv);
        ambiente = {"NOTIFY_SOCKET=", "REPLICORDA_SENHA_PADRAO=" + servidor.Senha("ZAVRE"),
                    "REPLICORDA_USUARIO_COFRE=COFRE",
                    "REPLICORDA_SENHA_COFRE=" + servidor.Senha("COFRE")};
    }

    int Roda(const std::vector<std::string>& argumentos,
             const std::vector<std::string>& extra = {}) {
        auto env = ambiente;
        for (const auto& e : extra) { // replaces a variable of the same name
            auto nome = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& v) { return v.rfind(nome, 0) == 0; });
            env.push_back(e);
        }
        Execucao e(pasta / "replicorda", argumentos, env);
        int codigo = e.Espera(60s);
        picoRssKb = e.PicoRssKb();
        saida = e.Saida();
        erro = e.Erro();
        return codigo;
    }

    // A datagram socket standing in for systemd's notify socket; closed with the test.
    std::string SocketNotificacao() {
        auto caminho = pasta / "notify.sock";
        notificacao_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un endereco{};
        endereco.sun_family = AF_UNIX;
        std::strncpy(endereco.sun_path, caminho.c_str(), sizeof endereco.sun_path - 1);
        if (bind(notificacao_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0)
            throw std::runtime_error("Cannot bind " + caminho.string());
        timeval limite{10, 0};
        setsockopt(notificacao_, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        return caminho.string();
    }
    std::string RecebeNotificacao() {
        char buffer[512] = {};
        auto n = recv(notificacao_, buffer, sizeof buffer - 1, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    ~ReplicordaTest() override {
        if (notificacao_ >= 0)
            close(notificacao_);
    }

    fs::path ini;
    std::vector<std::string> ambiente;
    int notificacao_ = -1;
    std::string saida, erro;
    long picoRssKb = 0; // of the last run, in KiB
};

TEST_F(ReplicordaTest, IniciadoAMaoDizComoRodar) {
    EXPECT_EQ(Roda({}), 2);
    EXPECT_NE(erro.find("--console"), std::string::npos) << erro;
    EXPECT_NE(erro.find("service manager"), std::string::npos) << erro;
    EXPECT_EQ(Roda({"/silent"}), 2);
}

TEST_F(ReplicordaTest, AjudaListaTudo) {
    EXPECT_EQ(Roda({"--help"}), 0);
    for (const char* item : {"/install", "/uninstall", "/silent", "--console", "--once",
                             "--version", "--help", "SIGUSR1", "SIGUSR2"})
        EXPECT_NE(saida.find(item), std::string::npos) << item;
    // Every setting, and where the settings are read from.
    for (const char* item :
         {"REPLICORDA_SENHA_PADRAO", "REPLICORDA_USUARIO_COFRE", "REPLICORDA_SENHA_COFRE",
          "REPLICORDA_CHAVE_SENHA", "REPLICORDA_ESPERA_BLOQUEIO", "REPLICORDA_CONFIG_CLIENTE",
          "REPLICORDA_PASTA_UNIDADES", "EnvironmentFile /etc/replicorda/replicorda.env",
          "Environment registry value"})
        EXPECT_NE(saida.find(item), std::string::npos) << item;
    EXPECT_EQ(Roda({"--inventada"}), 2);
    EXPECT_NE(erro.find("Usage"), std::string::npos);
}

TEST_F(ReplicordaTest, UmaVez) {
    EXPECT_EQ(Roda({"--once"}), 0) << erro;
    EXPECT_EQ(test::LeBytes(ini), "[Replicorda]\r\nSegundos Atrazo=0\r\nSegundos Aguardar "
                                  "Ap\xF3s Leitura=5\r\nLog Atividades=0\r\n");
    // The refresh entry was queued, applied and deleted.
    EXPECT_EQ(ConsultaServidor("SELECT COUNT(*) FROM EXPORTAPAF"), "0");
    EXPECT_EQ(ConsultaPdv("SELECT PAR_RAZAO FROM PARAMETROS WHERE PAR_FILIAL = 1"),
              "Comércio de Calçados Ação Ltda");
    EXPECT_FALSE(fs::exists(pasta / "log"));
    fs::remove(ini);
    fs::create_directory(ini);
    EXPECT_EQ(Roda({"--once"}), 1);
    EXPECT_EQ(erro, "Unable to write to " + ini.string() + "\n");
}

// An invalid setting stops the start, in every mode, with a message naming it; nothing
// of the station is touched.
TEST_F(ReplicordaTest, AjusteInvalidoImpedeOInicio) {
    const std::pair<std::string, std::string> casos[] = {
        {"REPLICORDA_ESPERA_BLOQUEIO", "abc"},
        {"REPLICORDA_ESPERA_BLOQUEIO", "-5"},
        {"REPLICORDA_CHAVE_SENHA", "abcde"},
        {"REPLICORDA_CONFIG_CLIENTE", "WireCrypt Required"},
    };
    // The service under systemd (its standard error goes to the journal), and by hand.
    const std::pair<std::vector<std::string>, std::string> modos[] = {
        {{}, "NOTIFY_SOCKET=" + (pasta / "sem-socket").string()},
        {{"--once"}, "NOTIFY_SOCKET="},
        {{"--console"}, "NOTIFY_SOCKET="},
    };
    for (const auto& [nome, valor] : casos)
        for (const auto& [argumentos, socket] : modos) {
            EXPECT_EQ(Roda(argumentos, {nome + "=" + valor, socket}), 1) << nome << " " << socket;
            EXPECT_NE(erro.find(nome + " must be"), std::string::npos) << erro;
            EXPECT_EQ(saida, "");
        }
    EXPECT_FALSE(fs::exists(ini));
}

TEST_F(ReplicordaTest, ConsoleParaComCtrlC) {
    test::GravaBytes(ini, "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=0\r\n");
    Execucao e(pasta / "replicorda", {"--console"}, ambiente);
    ASSERT_TRUE(e.EsperaSaida("running")) << e.Saida() << e.Erro();
    e.Sinal(SIGINT);
    EXPECT_EQ(e.Espera(5s), 0) << e.Erro();
    EXPECT_NE(e.Saida().find("stop pending"), std::string::npos);
    EXPECT_NE(e.Saida().find("stopped"), std::string::npos);
}

TEST_F(ReplicordaTest, ConsoleComFalha) {
    fs::create_directory(ini);
    EXPECT_EQ(Roda({"--console"}), 1);
    EXPECT_EQ(erro, "Service failed on execute: Unable to write to " + ini.string() + "\n");
}

TEST_F(ReplicordaTest, EmbaralhaSenhaDaEntrada) {
    auto r = test::ExecutaProcesso({(pasta / "replicorda").string(), "--scramble-password"}, {},
                                   "S3gr3d0!\n", pasta.Caminho());
    EXPECT_EQ(r.codigoSaida, 0);
    ASSERT_FALSE(r.saida.empty());
    std::string guardada = r.saida.substr(0, r.saida.find('\n'));
    EXPECT_EQ(DecodificaSenha(guardada, "Vndr7N"), "S3gr3d0!");
    EXPECT_EQ(r.saida.find("S3gr3d0!"), std::string::npos);
    // Another key from the environment.
    auto outra =
        test::ExecutaProcesso({(pasta / "replicorda").string(), "--scramble-password"},
                              {"REPLICORDA_CHAVE_SENHA=abcdef"}, "S3gr3d0!\n", pasta.Caminho());
    EXPECT_EQ(DecodificaSenha(outra.saida.substr(0, outra.saida.find('\n')), "abcdef"), "S3gr3d0!");
    auto vazia = test::ExecutaProcesso({(pasta / "replicorda").string(), "--scramble-password"}, {},
                                       "", pasta.Caminho());
    EXPECT_EQ(vazia.codigoSaida, 2);
}

// Under systemd: status reports through the notify socket, SIGTERM stops.
TEST_F(ReplicordaTest, SobOSystemd) {
    test::GravaBytes(ini, "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=0\r\n");
    auto caminho = SocketNotificacao();
    auto recebe = [&] { return RecebeNotificacao(); };

    auto env = ambiente;
    env[0] = "NOTIFY_SOCKET=" + caminho;
    Execucao e(pasta / "replicorda", {}, env);
    std::string mensagens;
    while (mensagens.find("READY=1") == std::string::npos) {
        auto m = recebe();
        ASSERT_FALSE(m.empty()) << "no READY=1; got: " << mensagens << e.Erro();
        mensagens += m + "|";
    }
    EXPECT_NE(mensagens.find("STATUS=running"), std::string::npos);
    e.Sinal(SIGUSR1);
    for (std::string m; m.find("STATUS=paused") == std::string::npos;) {
        m = recebe();
        ASSERT_FALSE(m.empty()) << "not paused";
    }
    e.Sinal(SIGTERM);
    for (std::string m; m.find("STOPPING=1") == std::string::npos;) {
        m = recebe();
        ASSERT_FALSE(m.empty()) << "no STOPPING=1";
    }
    EXPECT_EQ(e.Espera(5s), 0) << e.Erro();
}

TEST_F(ReplicordaTest, ServidorInacessivelParaOServico) {
    test::GravaBytes(ini, "[Replicorda]\r\nLog Atividades=1\r\n");
    GravaSysemp(1, "x");
    EXPECT_EQ(Roda({"--console"}), 1);
    EXPECT_EQ(erro.rfind("Service failed on execute: ", 0), 0u) << erro;
    // The error log of today, wherever the month folder is.
    std::string erros;
    for (const auto& item : fs::recursive_directory_iterator(pasta / "log"))
        if (item.is_regular_file() && item.path().parent_path().filename() == "Erros")
            erros += platform::DeAnsi(test::LeBytes(item.path()));
    EXPECT_NE(erros.find("\tBase do Servidor\r\n"), std::string::npos) << erros;
}

// The whole self-update, for real: a signed newer build is stored on the server, the
// running executable replaces itself, and the new one is what runs next.
TEST_F(ReplicordaTest, AtualizacaoDeVerdade) {
    ASSERT_EQ(Roda({"--make-update-key", pasta.Caminho().string()}), 0) << erro;
    auto blob = pasta / "novo.signed";
    std::string versaoNova;
    {
        auto r = test::ExecutaProcesso({REPLICORDA_NOVO, "--version"}, {}, "", pasta.Caminho());
        versaoNova = r.saida.substr(0, r.saida.find('\n'));
    }
    ASSERT_EQ(Roda({"--sign-update", REPLICORDA_NOVO, "--versao", versaoNova, "--key",
                    (pasta / ArquivoChaveSecreta).string(), "--out", blob.string()}),
              0)
        << erro;
    GuardaExecutavel(versaoNova, test::LeBytes(blob));
    EXPECT_EQ(Roda({"--once"}), 0) << erro;
    EXPECT_EQ(Roda({"--version"}), 0);
    EXPECT_EQ(saida, versaoNova + "\n");
    // The restart script deletes the backup and itself after a few seconds.
    EXPECT_TRUE(test::EsperaAte(
        [&] {
            return !fs::exists(pasta / "Replicorda_001") &&
                   !fs::exists(pasta / "Temp" / "AtuRepli.sh");
        },
        20s));
    // The new build finds nothing newer and replicates as before.
    EXPECT_EQ(Roda({"--once"}), 0) << erro;
    EXPECT_EQ(ConsultaServidor("SELECT COUNT(*) FROM EXPORTAPAF"), "0");
}

// Run by the service manager, the update's script starts the service again.
TEST_F(ReplicordaTest, AtualizacaoSobOSystemdReiniciaOServico) {
    ASSERT_EQ(Roda({"--make-update-key", pasta.Caminho().string()}), 0) << erro;
    auto blob = pasta / "novo.signed";
    ASSERT_EQ(Roda({"--sign-update", VERSAO_AMOSTRA, "--versao", "1.0.123.65535", "--key",
                    (pasta / ArquivoChaveSecreta).string(), "--out", blob.string()}),
              0);
    GuardaExecutavel("1.0.123.65535", test::LeBytes(blob));
    test::GravaBytes(ini, "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=0\r\n");
    auto caminho = SocketNotificacao();
    EXPECT_EQ(Roda({}, {"NOTIFY_SOCKET=" + caminho}), 0) << erro;
    auto script = test::LeBytes(pasta / "Temp" / "AtuRepli.sh"); // before it deletes itself
    EXPECT_NE(script.find("\nsystemctl start tavreplicorda\n"), std::string::npos) << script;
    EXPECT_TRUE(test::LeBytes(pasta / "replicorda") == test::LeBytes(VERSAO_AMOSTRA));
}

// The signing tool signs only a build of a known platform that carries the version given.
TEST_F(ReplicordaTest, AssinaturaRecusaVersaoOuArquivoErrado) {
    ASSERT_EQ(Roda({"--make-update-key", pasta.Caminho().string()}), 0) << erro;
    test::GravaBytes(pasta / "texto", "#!/bin/sh\nexit 0\n");
    struct {
        const char* nome;
        std::string arquivo, versao, mensagem;
    } casos[] = {
        {"outraVersao", VERSAO_AMOSTRA, "9.9.99.9999",
         "carries the version 1.0.123.65535, not 9.9.99.9999; nothing was signed"},
        {"naoExecutavel", (pasta / "texto").string(), "1.0.00.0001",
         "is not an executable for Linux x86-64 or Windows x86-64; nothing was signed"},
    };
    for (const auto& c : casos) {
        auto saidaBlob = pasta / (std::string(c.nome) + ".signed");
        EXPECT_EQ(Roda({"--sign-update", c.arquivo, "--versao", c.versao, "--key",
                        (pasta / ArquivoChaveSecreta).string(), "--out", saidaBlob.string()}),
                  1)
            << c.nome;
        EXPECT_NE(erro.find(c.mensagem), std::string::npos) << c.nome << ": " << erro;
        EXPECT_FALSE(fs::exists(saidaBlob)) << c.nome;
    }
}

// A limit that is not a whole number of MiB stops the service at start, naming the setting.
TEST_F(ReplicordaTest, LimiteDeAtualizacaoInvalidoImpedeOInicio) {
    EXPECT_EQ(Roda({"--once"}, {"REPLICORDA_LIMITE_ATUALIZACAO_MIB=64M"}), 1);
    EXPECT_NE(erro.find("REPLICORDA_LIMITE_ATUALIZACAO_MIB must be a whole number from 1 to "
                        "4096, not \"64M\""),
              std::string::npos)
        << erro;
    EXPECT_FALSE(fs::exists(pasta / "log"));
}

// Memory does not grow with the stored build's size: a 50 MiB build is streamed to disk and
// hashed as it arrives (here it fails its hash check at the end, after the whole download),
// so the process's peak stays within a few MB of an empty cycle's.
TEST_F(ReplicordaTest, BuildGrandeNaoOcupaMemoria) {
    if (REPLICORDA_COM_SANITIZADORES)
        GTEST_SKIP() << "the sanitizers' allocator holds memory of its own";
    test::GravaBytes(ini, "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=0\r\n");
    ASSERT_EQ(Roda({"--once"}), 0) << erro;
    const long vazio = picoRssKb;
    ASSERT_EQ(Roda({"--make-update-key", pasta.Caminho().string()}), 0) << erro;
    // A genuinely signed build of 50 MiB whose last byte was changed after signing.
    auto executavel = test::LeBytes(VERSAO_AMOSTRA);
    executavel.resize(50 * 1024 * 1024, 'x');
    auto blob = AssinaAtualizacao(executavel, platform::PlataformaExecutavel::LinuxX86_64,
                                  "1.0.123.65535", LeChave(pasta / ArquivoChaveSecreta, 64));
    executavel.clear();
    executavel.shrink_to_fit();
    blob.back() ^= 1;
    GuardaExecutavel("1.0.123.65535", blob);
    blob.clear();
    blob.shrink_to_fit();
    ASSERT_EQ(Roda({"--once"}), 0) << erro;
    const long grande = picoRssKb;
    std::cout << "peak RSS: empty cycle " << vazio << " KiB, 50 MiB stored build " << grande
              << " KiB" << std::endl;
    EXPECT_LT(grande - vazio, 8 * 1024)
        << "empty cycle " << vazio << " KiB, 50 MiB build " << grande << " KiB";
    EXPECT_TRUE(test::LeBytes(pasta / "replicorda") == test::LeBytes(REPLICORDA_EXECUTAVEL));
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "Replicorda"));
}

TEST_F(ReplicordaTest, ScriptDePublicacaoGuardaOBlobExato) {
    ASSERT_EQ(Roda({"--make-update-key", pasta.Caminho().string()}), 0) << erro;
    // A small file: the script appends its bytes piece by piece, which grows with the
    // square of the size (a stripped build of the service takes seconds).
    ASSERT_EQ(Roda({"--sign-update", VERSAO_AMOSTRA, "--versao", "1.0.123.65535", "--key",
                    (pasta / ArquivoChaveSecreta).string(), "--out",
                    (pasta / "novo.signed").string(), "--sql", (pasta / "publica.sql").string()}),
              0)
        << erro;
    servidor.ExecutaScript(bancoServidor, test::LeBytes(pasta / "publica.sql"));
    EXPECT_EQ(ConsultaServidor("SELECT VERSAO FROM ARQUIVOS_SECUNDARIOS WHERE NOME = 'Replicorda'"),
              "1.0.123.65535");
    EXPECT_TRUE(ExecutavelGuardado() == test::LeBytes(pasta / "novo.signed"));
}

} // namespace
} // namespace replicorda
