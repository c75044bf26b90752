// The service under Wine's service manager with a Firebird client beside it: installed,
// started with net start, real cycles against the test server (entries applied, the
// session registered), stopped with net stop, removed.

#include "EstacaoReal.h"
#include "platform/Codificacao.h"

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

DWORD Estado() {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE s = scm ? OpenServiceW(scm, L"TavReplicorda", SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status{};
    if (s)
        QueryServiceStatus(s, &status);
    if (s)
        CloseServiceHandle(s);
    if (scm)
        CloseServiceHandle(scm);
    return status.dwCurrentState;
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
        const auto fim = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < fim) {
            if (ConsultaServidor(sql) == esperado)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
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
    const auto fim = std::chrono::steady_clock::now() + 30s;
    while (Estado() != SERVICE_STOPPED && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Estado(), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(Executa(L"\"" + exe.wstring() + L"\" /uninstall /silent"), 0u);
}

} // namespace
} // namespace replicorda
