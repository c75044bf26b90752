// The service under Wine's service manager with a Firebird client beside it: installed,
// started with net start, real cycles against the test server (entries applied, the
// session registered), stopped with net stop, removed.

#include "Espera.h"
#include "EstacaoReal.h"
#include "Processo.h"
#include "platform/Codificacao.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <windows.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

DWORD Executa(const std::wstring& comando) {
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION processo{};
    std::wstring linha = comando;
    if (!CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &inicio, &processo))
        return 255;
    WaitForSingleObject(processo.hProcess, 60000);
    DWORD codigo = 255;
    GetExitCodeProcess(processo.hProcess, &codigo);
    CloseHandle(processo.hProcess);
    CloseHandle(processo.hThread);
    return codigo;
}

SERVICE_STATUS Status() {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE s = scm ? OpenServiceW(scm, L"TavReplicorda", SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status{};
    if (s)
        QueryServiceStatus(s, &status);
    if (s)
        CloseServiceHandle(s);
    if (scm)
        CloseServiceHandle(scm);
    return status;
}

DWORD Estado() {
    return Status().dwCurrentState;
}

class ServicoRealTest : public test::EstacaoReal {
protected:
    ServicoRealTest() {
        test::GravaBytes(pasta / platform::CaminhoDeTexto(test::NomeEstacaoDestaMaquina() + ".ini"),
                         "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=1\r\n"
                         "Log Atividades=1\r\n");
    }
    ~ServicoRealTest() override {
        Executa(L"net stop tavreplicorda");
        Executa(L"\"" + exe.wstring() + L"\" /uninstall /silent");
    }

    // Waits until `sql` on the server answers `esperado`.
    bool EsperaServidor(const std::string& sql, const std::string& esperado) {
        return test::EsperaAte([&] { return ConsultaServidor(sql) == esperado; }, 60s, 200ms);
    }

    // A build's version, as it says.
    std::string Versao(const fs::path& arquivo) {
        auto r = test::ExecutaProcesso({arquivo.string(), "--version"}, {}, "", pasta.Caminho());
        return r.saida.substr(0, r.saida.find_first_of("\r\n"));
    }

    // The self-update under the service manager: `build` signed and stored, the service
    // started; the statuses it reported are watched until the restart script has ended and
    // the service runs again. Whether a stop without any error was seen (the old build
    // ending for the update), and one with the service's own error 1.
    struct Observado {
        bool paradaLimpa = false, paradaComErro = false, terminou = false;
    };
    Observado Atualiza(const fs::path& build, const std::string& versao) {
        auto chave = test::ExecutaProcesso(
            {exe.string(), "--make-update-key", pasta.Caminho().string()}, {}, "", pasta.Caminho());
        EXPECT_EQ(chave.codigoSaida, 0) << chave.saida;
        auto assina = test::ExecutaProcesso(
            {exe.string(), "--sign-update", build.string(), "--versao", versao, "--key",
             (pasta / ArquivoChaveSecreta).string(), "--out", (pasta / "novo.signed").string()},
            {}, "", pasta.Caminho());
        EXPECT_EQ(assina.codigoSaida, 0) << assina.saida;
        GuardaExecutavel(versao, test::LeBytes(pasta / "novo.signed"));
        Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891234567895'"}});
        EXPECT_EQ(Executa(L"\"" + exe.wstring() + L"\" /install /silent"), 0u);
        EXPECT_EQ(Executa(L"net start tavreplicorda"), 0u);
        Observado o;
        bool rodou = false, scriptVisto = false;
        const auto fim = std::chrono::steady_clock::now() + 240s;
        while (std::chrono::steady_clock::now() < fim) {
            const auto s = Status();
            if (s.dwCurrentState == SERVICE_RUNNING)
                rodou = true;
            if (rodou && s.dwCurrentState == SERVICE_STOPPED) {
                if (s.dwWin32ExitCode == NO_ERROR && s.dwServiceSpecificExitCode == 0)
                    o.paradaLimpa = true;
                if (s.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR &&
                    s.dwServiceSpecificExitCode == 1)
                    o.paradaComErro = true;
            }
            const bool script = fs::exists(pasta / "Temp" / "AtuRepli.bat");
            scriptVisto = scriptVisto || script;
            if (scriptVisto && !script && s.dwCurrentState == SERVICE_RUNNING) {
                o.terminou = true;
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return o;
    }

    // Every log file the service wrote, for a failure's message.
    std::string Logs() const {
        std::string texto;
        if (fs::exists(pasta / "log"))
            for (const auto& item : fs::recursive_directory_iterator(pasta / "log"))
                if (item.is_regular_file())
                    texto += item.path().string() + ":\n" +
                             platform::DeAnsi(test::LeBytes(item.path())) + "\n";
        return texto;
    }
};

TEST_F(ServicoRealTest, CiclosReaisAteSerParado) {
    // scripts/test-windows.sh put the server's passwords in the system environment, the only
    // one the service gets, before Wine's service manager read it.
    const char* senha = std::getenv("REPLICORDA_SENHA_PADRAO");
    ASSERT_TRUE(senha && servidor.Senha("ZAVRE") == senha)
        << "run through scripts/test-windows.sh, which sets the service's passwords";
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '7891234567895'"}});
    ASSERT_EQ(Executa(L"\"" + exe.wstring() + L"\" /install /silent"), 0u);
    ASSERT_EQ(Executa(L"net start tavreplicorda"), 0u);

    // The entry applied and gone from the queue, the session registered.
    EXPECT_TRUE(EsperaServidor("SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = 3", "0"))
        << Logs();
    EXPECT_EQ(ConsultaPdv("SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '7891234567895'"),
              "512");
    EXPECT_NE(ConsultaServidor("SELECT COUNT(*) FROM SESSOES WHERE SES_VARIAVEL = 'APLICACAO'"),
              "0");
    // A later entry is taken by a later cycle of the same run.
    Enfileira({{"BARRAS", "I", "WHERE BRR_BARRA = '789'"}});
    EXPECT_TRUE(EsperaServidor("SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = 3", "0"));
    EXPECT_EQ(ConsultaPdv("SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '789'"), "77");
    EXPECT_EQ(Estado(), static_cast<DWORD>(SERVICE_RUNNING));

    Executa(L"net stop tavreplicorda");
    test::EsperaAte([&] { return Estado() == SERVICE_STOPPED; }, 30s);
    EXPECT_EQ(Estado(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(Executa(L"\"" + exe.wstring() + L"\" /uninstall /silent"), 0u);
}

// A self-update ends the old build as a clean stop (no failure action applies); the new
// build proves itself with a cycle and stays.
TEST_F(ServicoRealTest, AtualizacaoTerminaComoParadaLimpaENovoFica) {
    const std::string antiga = Versao(exe);
    const std::string nova = Versao(REPLICORDA_NOVO);
    ASSERT_NE(nova, antiga);
    const auto o = Atualiza(REPLICORDA_NOVO, nova);
    EXPECT_TRUE(o.terminou) << Logs();
    EXPECT_TRUE(o.paradaLimpa);
    EXPECT_FALSE(o.paradaComErro);
    EXPECT_EQ(Versao(exe), nova);
    EXPECT_FALSE(fs::exists(pasta / "Replicorda_001.exe"));
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.falha"));
    EXPECT_EQ(ConsultaPdv("SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '7891234567895'"),
              "512");
}

// A new build that fails under the service manager reports the service's own error; the
// script puts the old build back and starts it, and it says which version failed.
TEST_F(ServicoRealTest, NovoQueFalhaSobOGerenciadorVolta) {
    const std::string antiga = Versao(exe);
    const std::string nova = Versao(REPLICORDA_NOVO_FALHO);
    ASSERT_NE(nova, antiga);
    const auto o = Atualiza(REPLICORDA_NOVO_FALHO, nova);
    EXPECT_TRUE(o.terminou) << Logs();
    EXPECT_TRUE(o.paradaLimpa);
    EXPECT_TRUE(o.paradaComErro);
    EXPECT_EQ(Versao(exe), antiga);
    EXPECT_FALSE(fs::exists(pasta / "Replicorda_001.exe"));
    // The old build, started again, reports it and replicates.
    EXPECT_TRUE(EsperaServidor("SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = 3", "0"))
        << Logs();
    EXPECT_NE(Logs().find("The update to version " + nova + " did not start; version " + antiga +
                          " was put back and runs again"),
              std::string::npos)
        << Logs();
    EXPECT_FALSE(fs::exists(pasta / "Temp" / "AtuRepli.falha"));
}

} // namespace
} // namespace replicorda
