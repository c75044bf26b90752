// The whole life of the service under Wine's service manager: installed with its
// attributes, started with net start, its station INI file created, held by a pause and
// released by a continue, stopped with net stop, removed. Without fbclient.dll every cycle
// fails: its entry in the error log shows that a cycle ran, and the failure ends the run.

#include "Espera.h"
#include "Falsos.h"
#include "ScriptTeste.h"
#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/Processos.h"
#include "platform/Relogio.h"
#include "service/Logs.h"
#include "service/Rotinas.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>
#include <windows.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Resultado {
    DWORD codigo = 0;
    std::string saida; // standard output and error together
};

// Runs a command line and waits for it (at most a minute), collecting its output.
Resultado Executa(const std::wstring& linhaDeComando) {
    SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
    HANDLE leitura = nullptr, escrita = nullptr;
    EXPECT_TRUE(CreatePipe(&leitura, &escrita, &herdavel, 0));
    SetHandleInformation(leitura, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    inicio.hStdOutput = escrita;
    inicio.hStdError = escrita;
    PROCESS_INFORMATION processo{};
    std::wstring linha = linhaDeComando;
    Resultado r;
    if (!CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &inicio,
                        &processo)) {
        ADD_FAILURE() << "cannot run the command, error " << GetLastError();
        CloseHandle(leitura);
        CloseHandle(escrita);
        r.codigo = 255;
        return r;
    }
    CloseHandle(escrita);
    char buffer[4096];
    DWORD lidos = 0;
    while (ReadFile(leitura, buffer, sizeof buffer, &lidos, nullptr) && lidos > 0)
        r.saida.append(buffer, lidos);
    CloseHandle(leitura);
    EXPECT_EQ(WaitForSingleObject(processo.hProcess, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(processo.hProcess, &r.codigo);
    CloseHandle(processo.hProcess);
    CloseHandle(processo.hThread);
    return r;
}

class GerenciadorServicos {
public:
    GerenciadorServicos() : scm_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
    ~GerenciadorServicos() {
        if (scm_)
            CloseServiceHandle(scm_);
    }
    GerenciadorServicos(const GerenciadorServicos&) = delete;
    GerenciadorServicos& operator=(const GerenciadorServicos&) = delete;

    // State 0 when the service does not exist.
    SERVICE_STATUS Status() const {
        SERVICE_STATUS status{};
        SC_HANDLE s = OpenServiceW(scm_, L"TavReplicorda", SERVICE_QUERY_STATUS);
        if (!s)
            return status;
        QueryServiceStatus(s, &status);
        CloseServiceHandle(s);
        return status;
    }

    DWORD Estado() const { return Status().dwCurrentState; }

    bool EsperaEstado(DWORD estado, std::chrono::seconds limite = 30s) const {
        return test::EsperaAte([&] { return Estado() == estado; }, limite);
    }

    // What "sc pause", "sc continue" and "sc stop" do: Wine's sc has the last only.
    // `depois` receives the status ControlService returns, the service's own once its
    // control routine has run.
    bool Controla(DWORD controle, SERVICE_STATUS* depois = nullptr) const {
        SC_HANDLE s = OpenServiceW(scm_, L"TavReplicorda", SERVICE_PAUSE_CONTINUE | SERVICE_STOP);
        if (!s)
            return false;
        SERVICE_STATUS status{};
        bool ok = ControlService(s, controle, &status) != 0;
        if (depois)
            *depois = status;
        if (!ok)
            std::cerr << "ControlService " << controle << ": error " << GetLastError() << ", state "
                      << status.dwCurrentState << std::endl;
        CloseServiceHandle(s);
        return ok;
    }

    struct Configuracao {
        DWORD tipo, inicio, controleErro;
        std::wstring comando, dependencias, conta, exibicao;
    };

    std::optional<Configuracao> LeConfiguracao() const {
        SC_HANDLE s = OpenServiceW(scm_, L"TavReplicorda", SERVICE_QUERY_CONFIG);
        if (!s)
            return std::nullopt;
        DWORD tamanho = 0;
        QueryServiceConfigW(s, nullptr, 0, &tamanho);
        std::vector<unsigned char> buffer(tamanho);
        auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        bool ok = QueryServiceConfigW(s, c, tamanho, &tamanho) != 0;
        CloseServiceHandle(s);
        if (!ok)
            return std::nullopt;
        auto texto = [](const wchar_t* t) { return t ? std::wstring(t) : std::wstring(); };
        return Configuracao{c->dwServiceType,         c->dwStartType,
                            c->dwErrorControl,        texto(c->lpBinaryPathName),
                            texto(c->lpDependencies), texto(c->lpServiceStartName),
                            texto(c->lpDisplayName)};
    }

private:
    SC_HANDLE scm_;
};

// The first service the service depends on, from the service manager's database.
std::wstring Dependencias() {
    wchar_t lista[512] = {};
    DWORD tamanho = sizeof lista;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\TavReplicorda",
                     L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr, lista,
                     &tamanho) != ERROR_SUCCESS)
        return L"<none>";
    return lista;
}

const wchar_t* const ChaveServico = L"System\\CurrentControlSet\\Services\\TavReplicorda";

// A binary value of the service's registry key (empty when missing).
std::vector<unsigned char> ValorBinario(const wchar_t* nome) {
    DWORD tamanho = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, ChaveServico, nome, RRF_RT_REG_BINARY, nullptr, nullptr,
                     &tamanho) != ERROR_SUCCESS)
        return {};
    std::vector<unsigned char> valor(tamanho);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, ChaveServico, nome, RRF_RT_REG_BINARY, nullptr,
                     valor.data(), &tamanho) != ERROR_SUCCESS)
        return {};
    valor.resize(tamanho);
    return valor;
}

// A DWORD value of the service's registry key.
std::optional<DWORD> ValorDword(const wchar_t* nome) {
    DWORD valor = 0, tamanho = sizeof valor;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, ChaveServico, nome, RRF_RT_REG_DWORD, nullptr, &valor,
                     &tamanho) != ERROR_SUCCESS)
        return std::nullopt;
    return valor;
}

// A DWORD value of the service's event log source.
std::optional<DWORD> FonteEventos(const wchar_t* nome) {
    DWORD valor = 0, tamanho = sizeof valor;
    if (RegGetValueW(HKEY_LOCAL_MACHINE,
                     L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TavReplicorda",
                     nome, RRF_RT_REG_DWORD, nullptr, &valor, &tamanho) != ERROR_SUCCESS)
        return std::nullopt;
    return valor;
}

DWORD Dword(const std::vector<unsigned char>& bytes, std::size_t posicao) {
    DWORD v = 0;
    for (std::size_t i = 0; i < 4 && posicao + i < bytes.size(); ++i)
        v |= static_cast<DWORD>(bytes[posicao + i]) << (8 * i);
    return v;
}

std::string Utf8(const std::wstring& largo) {
    return platform::TextoDeCaminho(fs::path(largo));
}

class CicloVidaTest : public ::testing::Test {
protected:
    CicloVidaTest() {
        fs::copy_file(REPLICORDA_EXECUTAVEL, exe);
        wchar_t nome[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD tamanho = MAX_COMPUTERNAME_LENGTH + 1;
        GetComputerNameW(nome, &tamanho);
        std::string estacao = Utf8(std::wstring(nome, tamanho));
        for (char& c : estacao)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        ini = pasta / platform::CaminhoDeTexto(estacao + ".ini");
    }
    ~CicloVidaTest() override {
        // Whatever happened, leave no service behind.
        Executa(L"net stop tavreplicorda");
        Executa(L"\"" + exe.wstring() + L"\" /uninstall /silent");
    }

    Resultado Replicorda(const std::wstring& argumentos) {
        return Executa(L"\"" + exe.wstring() + L"\" " + argumentos);
    }

    // Entries in today's error log that name the PDV database: one per cycle that ran.
    int CiclosNoLogDeErros() const {
        auto agora = platform::CriaRelogioSistema()->Agora();
        char dia[32];
        std::snprintf(dia, sizeof dia, "%02d-%02d-%04d.txt", agora.dia, agora.mes, agora.ano);
        auto texto = test::LeBytes(pasta / "log" / platform::CaminhoDeTexto(NomeMes(agora)) /
                                   "Replicorda" / "Erros" / dia);
        int n = 0;
        for (auto p = texto.find("\tBase do PDV\r\n"); p != std::string::npos;
             p = texto.find("\tBase do PDV\r\n", p + 1))
            ++n;
        return n;
    }

    test::PastaTemporaria pasta;
    fs::path exe = pasta / "Replicorda.exe";
    fs::path ini;
    GerenciadorServicos scm;
};

TEST_F(CicloVidaTest, InstalaIniciaPausaContinuaParaERemove) {
    // The version text of the built file.
    auto versao = Replicorda(L"--version");
    EXPECT_EQ(versao.codigo, 0u);
    platform::NumerosVersao numeros;
    std::sscanf(REPLICORDA_VERSAO_ESPERADA, "%hu.%hu.%hu.%hu", &numeros.major, &numeros.minor,
                &numeros.release, &numeros.build);
    EXPECT_EQ(versao.saida, TextoVersao(numeros) + "\r\n");

    // Started by hand: not a service, said so.
    auto aMao = Replicorda(L"");
    EXPECT_EQ(aMao.codigo, 2u);
    EXPECT_NE(aMao.saida.find("not started by the service manager"), std::string::npos)
        << aMao.saida;

    // Installed silently, with every attribute.
    auto instalacao = Replicorda(L"/install /silent");
    ASSERT_EQ(instalacao.codigo, 0u) << instalacao.saida;
    EXPECT_EQ(instalacao.saida, "");
    auto config = scm.LeConfiguracao();
    ASSERT_TRUE(config);
    EXPECT_EQ(Utf8(config->exibicao), "Replicordação de Dados Vendaro");
    EXPECT_EQ(config->inicio, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->tipo, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(config->controleErro, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(config->comando, L"\"" + exe.wstring() + L"\"");
    EXPECT_EQ(Utf8(config->conta), "LocalSystem");
    // Wine's QueryServiceConfigW leaves the dependencies out; its registry holds them, as
    // Windows' does.
    EXPECT_EQ(Dependencias(), L"FirebirdServerDefaultInstance");
    EXPECT_EQ(scm.Estado(), static_cast<DWORD>(SERVICE_STOPPED));
    // The event log's source, with the types the service reports and no message file.
    EXPECT_EQ(FonteEventos(L"TypesSupported"), std::optional<DWORD>(7));

    // The failure actions. Windows keeps them in the registry (reset period, two unused
    // pointers, the action count, an unused pointer, then type and delay of each action),
    // with the flag that applies them to stops the service reports with an error beside
    // them. Wine accepts the actions without storing them and has no such flag (the
    // installer then goes on without it): under Wine the registry holds neither.
    auto acoes = ValorBinario(L"FailureActions");
    auto flag = ValorDword(L"FailureActionsOnNonCrashFailures");
    if (test::SobWine()) {
        EXPECT_TRUE(acoes.empty()) << "Wine now stores failure actions: check them as Windows'";
        EXPECT_FALSE(flag);
    } else {
        ASSERT_EQ(acoes.size(), 20u + 3 * 8) << "no failure actions in the registry";
        EXPECT_EQ(Dword(acoes, 0), 86400u); // reset period, seconds
        EXPECT_EQ(Dword(acoes, 12), 3u);    // actions
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Dword(acoes, 20 + 8 * i), static_cast<DWORD>(SC_ACTION_RESTART)) << i;
            EXPECT_EQ(Dword(acoes, 24 + 8 * i), 60000u) << i;
        }
        EXPECT_EQ(flag, std::optional<DWORD>(1));
    }

    // A second installation fails with the system's text.
    auto segunda = Replicorda(L"-INSTALL");
    EXPECT_EQ(segunda.codigo, 1u);
    EXPECT_NE(segunda.saida.find("Service \"Replicordação de Dados Vendaro\" failed to install "
                                 "with error: \""),
              std::string::npos)
        << segunda.saida;

    // First start: the station INI file is created with its keys; the first cycle fails
    // without fbclient.dll, logs it, and the failure ends the run.
    ASSERT_FALSE(fs::exists(ini));
    EXPECT_EQ(Executa(L"net start tavreplicorda").codigo, 0u);
    ASSERT_TRUE(scm.EsperaEstado(SERVICE_STOPPED));
    ASSERT_TRUE(fs::exists(ini));
    auto estacao = platform::AbreArquivoIni(ini);
    EXPECT_EQ(estacao->LeTexto("Replicorda", "Segundos Atrazo", "-"), "0");
    EXPECT_EQ(estacao->LeTexto("Replicorda", "Segundos Aguardar Após Leitura", "-"), "5");
    EXPECT_EQ(estacao->LeTexto("Replicorda", "Log Atividades", "-"), "0");
    EXPECT_EQ(CiclosNoLogDeErros(), 1);
    {
        auto agora = platform::CriaRelogioSistema()->Agora();
        char dia[32];
        std::snprintf(dia, sizeof dia, "%02d-%02d-%04d.txt", agora.dia, agora.mes, agora.ano);
        auto erros = test::LeBytes(pasta / "log" / platform::CaminhoDeTexto(NomeMes(agora)) /
                                   "Replicorda" / "Erros" / dia);
        EXPECT_NE(erros.find("fbclient.dll"), std::string::npos) << erros;
    }

    // A pause that arrives during the start delay holds the worker before its first cycle;
    // the continue lets the cycle run.
    estacao->EscreveInteiro("Replicorda", "Segundos Atrazo", 2000);
    EXPECT_EQ(Executa(L"net start tavreplicorda").codigo, 0u);
    // Controls are accepted once the service runs (Wine's net start may return before).
    ASSERT_TRUE(scm.EsperaEstado(SERVICE_RUNNING));
    auto status = scm.Status();
    EXPECT_EQ(status.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(status.dwControlsAccepted,
              static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN |
                                 SERVICE_ACCEPT_PAUSE_CONTINUE));
    EXPECT_EQ(status.dwWaitHint, 5000u);
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
    ASSERT_TRUE(scm.Controla(SERVICE_CONTROL_PAUSE));
    ASSERT_TRUE(scm.EsperaEstado(SERVICE_PAUSED));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(scm.Estado(), static_cast<DWORD>(SERVICE_PAUSED));
    EXPECT_EQ(CiclosNoLogDeErros(), 1);
    ASSERT_TRUE(scm.Controla(SERVICE_CONTROL_CONTINUE));
    ASSERT_TRUE(scm.EsperaEstado(SERVICE_STOPPED));
    EXPECT_EQ(CiclosNoLogDeErros(), 2);
    // Stopped after a failure: the service's own error code, so that the service manager
    // applies the failure actions; never the code of a clean stop.
    EXPECT_EQ(scm.Status().dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(scm.Status().dwServiceSpecificExitCode, 1u);

    // A stop during the start delay ends the service before any cycle. The service manager
    // hears the stop as it arrives, whatever the worker is doing: when ControlService
    // returns, the control routine has reported stop pending (or the service has stopped
    // already), never running.
    EXPECT_EQ(Executa(L"net start tavreplicorda").codigo, 0u);
    ASSERT_TRUE(scm.EsperaEstado(SERVICE_RUNNING));
    SERVICE_STATUS aoParar{};
    ASSERT_TRUE(scm.Controla(SERVICE_CONTROL_STOP, &aoParar));
    EXPECT_TRUE(aoParar.dwCurrentState == SERVICE_STOP_PENDING ||
                aoParar.dwCurrentState == SERVICE_STOPPED)
        << aoParar.dwCurrentState;
    ASSERT_TRUE(scm.EsperaEstado(SERVICE_STOPPED));
    EXPECT_EQ(CiclosNoLogDeErros(), 2);
    // A stop asked for is a clean one.
    EXPECT_EQ(scm.Status().dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(scm.Status().dwServiceSpecificExitCode, 0u);

    // Removed; a second removal fails with the system's text.
    auto remocao = Replicorda(L"-UNINSTALL /silent");
    EXPECT_EQ(remocao.codigo, 0u) << remocao.saida;
    EXPECT_EQ(scm.Estado(), 0u);
    EXPECT_EQ(FonteEventos(L"TypesSupported"), std::nullopt);
    auto outra = Replicorda(L"/uninstall");
    EXPECT_EQ(outra.codigo, 1u);
    EXPECT_NE(outra.saida.find("failed to uninstall with error: \""), std::string::npos)
        << outra.saida;
}

// The update's restart script under the service manager, run by the command interpreter:
// a new build that the service manager cannot start is replaced by the old one, which
// starts and reports it; a new build that starts and leaves its proof (written here for it:
// without fbclient.dll no cycle completes) keeps its place and the backup goes.
TEST_F(CicloVidaTest, ScriptDeAtualizacaoVoltaQuandoONovoNaoInicia) {
    ASSERT_EQ(Replicorda(L"/install /silent").codigo, 0u);
    fs::create_directory(pasta / "Temp");
    const auto servico = test::LeBytes(REPLICORDA_EXECUTAVEL);
    const auto naoServico = test::LeBytes(VERSAO_AMOSTRA); // exits at once
    auto dados = test::ScriptNaPasta(pasta.Caminho());
    dados.reiniciaServico = true;
    const auto& [backup, script, marca, prova] =
        std::tie(dados.backup, dados.script, dados.marcaFalha, dados.prova);
    struct {
        const char* nome;
        bool novoRoda;
    } casos[] = {{"novoFalha", false}, {"novoRoda", true}};
    for (const auto& c : casos) {
        // As the station leaves it: the new build in place, the old one as the backup.
        test::GravaBytes(exe, c.novoRoda ? servico : naoServico);
        test::GravaBytes(backup, c.novoRoda ? naoServico : servico);
        // The old build runs its first cycle (which fails without fbclient.dll, ending the
        // run) after 3 s; the new one stays 15 s in its start delay (which a stop does not
        // cut short).
        test::GravaBytes(ini, c.novoRoda ? "[Replicorda]\r\nSegundos Atrazo=15000\r\n"
                                         : "[Replicorda]\r\nSegundos Atrazo=3000\r\n");
        platform::GravaArquivo(script,
                               platform::TextoScript(platform::LinhasScriptAtualizacao(dados)));
        ASSERT_TRUE(
            platform::CriaProcessos(platform::ModoExecucao::Servico)
                ->CriaProcesso(platform::LinhaDeComando(platform::TextoDeCaminho(script), ""),
                               pasta / "Temp"))
            << c.nome;
        auto fim = std::chrono::steady_clock::now() + 90s;
        bool provou = false;
        while (fs::exists(script) && std::chrono::steady_clock::now() < fim) {
            if (c.novoRoda && !provou && scm.Estado() == SERVICE_RUNNING) {
                platform::GravaArquivo(prova, "1.0.123.65535\r\n");
                provou = true;
            }
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_FALSE(fs::exists(prova)) << c.nome;
        EXPECT_FALSE(fs::exists(script)) << c.nome;
        EXPECT_FALSE(fs::exists(backup)) << c.nome;
        EXPECT_TRUE(test::LeBytes(exe) == servico) << c.nome;
        if (c.novoRoda) {
            EXPECT_EQ(scm.Estado(), static_cast<DWORD>(SERVICE_RUNNING)) << c.nome;
            EXPECT_FALSE(fs::exists(marca)) << c.nome;
            Executa(L"net stop tavreplicorda");
        } else {
            // The old build started again, said which version failed, then ran a cycle.
            EXPECT_TRUE(scm.EsperaEstado(SERVICE_STOPPED, 60s)) << c.nome;
            EXPECT_FALSE(fs::exists(marca)) << c.nome;
            auto agora = platform::CriaRelogioSistema()->Agora();
            char dia[32];
            std::snprintf(dia, sizeof dia, "%02d-%02d-%04d.txt", agora.dia, agora.mes, agora.ano);
            auto erros = test::LeBytes(pasta / "log" / platform::CaminhoDeTexto(NomeMes(agora)) /
                                       "Replicorda" / "Erros" / dia);
            EXPECT_NE(erros.find("\tVerificaAtualizacao\r\nThe update to version 1.0.123.65535 "
                                 "did not start; version "),
                      std::string::npos)
                << erros;
        }
        ASSERT_TRUE(scm.EsperaEstado(SERVICE_STOPPED, 60s)) << c.nome;
    }
}

} // namespace
} // namespace replicorda
