// The service under Wine's service manager with a Firebird client beside it: installed,
// started with net start, real cycles against the test server (entries applied, the
// session registered), stopped with net stop, removed.

#include "ServicoTeste.h"
#include "db/TextoSql.h"
#include "platform/Codificacao.h"

#include <chrono>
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

// A value of the system environment, the only one Wine's service manager passes on to a
// service; removed again with the test.
class VariavelDoSistema {
public:
    VariavelDoSistema(const wchar_t* nome, const std::string& valor) : nome_(nome) {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &chave_, nullptr);
        std::wstring largo(valor.begin(), valor.end()); // the test's passwords are ASCII
        RegSetValueExW(chave_, nome, 0, REG_SZ, reinterpret_cast<const BYTE*>(largo.c_str()),
                       static_cast<DWORD>((largo.size() + 1) * sizeof(wchar_t)));
    }
    ~VariavelDoSistema() {
        RegDeleteValueW(chave_, nome_);
        RegCloseKey(chave_);
    }
    VariavelDoSistema(const VariavelDoSistema&) = delete;
    VariavelDoSistema& operator=(const VariavelDoSistema&) = delete;

private:
    const wchar_t* nome_;
    HKEY chave_ = nullptr;
};

class ServicoRealTest : public teste::ServicoTeste {
protected:
    ServicoRealTest() {
        fs::copy_file(REPLICORDA_EXECUTAVEL, exe);
        fs::copy_file(FBCLIENT_PONTE, pasta / "fbclient.dll");
        const auto estacao = teste::NomeEstacaoDestaMaquina();
        if (estacao != "CAIXA01")
            ExecutaNoPdv("INSERT INTO PARAMETROSECF VALUES (" + db::LiteralSql(estacao) +
                         ", 3, 1, 'BE0123456789', NULL)");
        teste::GravaBytes(pasta / plataforma::CaminhoDeTexto(estacao + ".ini"),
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

    fs::path exe = pasta / "Replicorda.exe";
};

TEST_F(ServicoRealTest, CiclosReaisAteSerParado) {
    VariavelDoSistema senhaPadrao(L"REPLICORDA_SENHA_PADRAO", servidor.Senha("ZAVRE"));
    VariavelDoSistema senhaCofre(L"REPLICORDA_SENHA_COFRE", servidor.Senha("SYSDBA"));
    ExecutaNoServidor("INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA, "
                      "EXP_OPERACAO, EXP_CONTEUDO, EXP_DATA, EXP_HORA) VALUES (GEN_ID("
                      "GEN_EXPORTAPAF, 1), 1, 3, 'BARRAS', 'I', "
                      "'WHERE BRR_BARRA = ''7891234567895''', '2026-01-01', '08:00:00')");
    ASSERT_EQ(Executa(L"\"" + exe.wstring() + L"\" /install /silent"), 0u);
    ASSERT_EQ(Executa(L"net start tavreplicorda"), 0u);

    // The entry applied and gone from the queue, the session registered.
    EXPECT_TRUE(EsperaServidor("SELECT COUNT(*) FROM EXPORTAPAF WHERE EXP_CAIXA = 3", "0"))
        << Erros();
    EXPECT_EQ(ConsultaPdv("SELECT PRD_CODIGO FROM BARRAS WHERE BRR_BARRA = '7891234567895'"),
              "512");
    EXPECT_NE(ConsultaServidor("SELECT COUNT(*) FROM SESSOES WHERE SES_VARIAVEL = 'APLICACAO'"),
              "0");
    // A later entry is taken by a later cycle of the same run.
    ExecutaNoServidor("INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA, "
                      "EXP_OPERACAO, EXP_CONTEUDO, EXP_DATA, EXP_HORA) VALUES (GEN_ID("
                      "GEN_EXPORTAPAF, 1), 1, 3, 'BARRAS', 'I', "
                      "'WHERE BRR_BARRA = ''789''', '2026-01-01', '08:00:00')");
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
