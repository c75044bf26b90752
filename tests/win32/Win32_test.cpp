// The Win32 backend under Wine: machine facts, the version resource, logs in the ANSI code
// page, the missing Firebird client, and the update script run through CreateProcessW.

#include "Falsos.h"
#include "ScriptTeste.h"
#include "db/Conexao.h"
#include "db/ErroBanco.h"
#include "platform/Ambiente.h"
#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/Diario.h"
#include "platform/Executavel.h"
#include "platform/Processos.h"
#include "platform/win32/FonteEventos.h"
#include "platform/win32/Win32.h"
#include "service/Configuracao.h"
#include "service/Logs.h"
#include "service/Rotinas.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <aclapi.h>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>
#include <windows.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using namespace platform;

TEST(MaquinaWin32Test, CaminhoENomeVemDoSistema) {
    auto maquina = CriaMaquinaSistema();
    auto antes = fs::current_path();
    fs::current_path("C:\\");
    auto caminho = maquina->CaminhoExecutavel();
    fs::current_path(antes);
    EXPECT_TRUE(caminho.is_absolute());
    EXPECT_EQ(caminho.filename(), "win32_test.exe");
    EXPECT_TRUE(fs::exists(caminho));

    wchar_t nome[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD tamanho = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(nome, &tamanho));
    EXPECT_EQ(maquina->NomeComputador(), TextoDeCaminho(fs::path(std::wstring(nome, tamanho))));
}

platform::NumerosVersao VersaoEsperada() {
    platform::NumerosVersao v;
    std::sscanf(REPLICORDA_VERSAO_ESPERADA, "%hu.%hu.%hu.%hu", &v.major, &v.minor, &v.release,
                &v.build);
    return v;
}

TEST(VersaoWin32Test, RecursoDeVersaoDoExecutavel) {
    EXPECT_EQ(VersaoArquivo(REPLICORDA_EXECUTAVEL), TextoVersao(VersaoEsperada()));
    EXPECT_EQ(VersaoArquivo(VERSAO_AMOSTRA), "1.0.123.65535");
    // This test program carries no version resource; a text file is no executable.
    try {
        VersaoArquivo(CriaMaquinaSistema()->CaminhoExecutavel());
        FAIL() << "no failure";
    } catch (const platform::ErroVersao& e) {
        EXPECT_NE(std::string(e.what()).find("no version information"), std::string::npos)
            << e.what();
    }
    test::PastaTemporaria pasta;
    test::GravaBytes(pasta / "texto.exe", "não é um executável");
    EXPECT_THROW(VersaoArquivo(pasta / "texto.exe"), platform::ErroVersao);
    EXPECT_THROW(VersaoArquivo(pasta / "falta.exe"), platform::ErroVersao);
}

// The accented texts of the resource survive the resource compiler.
TEST(VersaoWin32Test, TextosDoRecursoComAcentos) {
    fs::path exe = REPLICORDA_EXECUTAVEL;
    DWORD ignorado = 0;
    DWORD tamanho = GetFileVersionInfoSizeW(exe.c_str(), &ignorado);
    ASSERT_GT(tamanho, 0u);
    std::vector<unsigned char> info(tamanho);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, tamanho, info.data()));
    wchar_t* texto = nullptr;
    UINT n = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\041604B0\\FileDescription",
                               reinterpret_cast<void**>(&texto), &n));
    EXPECT_EQ(TextoDeCaminho(fs::path(std::wstring(texto))), "Replicordação de Dados Vendaro");
}

// The time separator follows the user's regional settings, changed here for the test.
TEST(RelogioWin32Test, SeparadorHoraDasConfiguracoesRegionais) {
    wchar_t antes[8] = {};
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, antes, 8), 1);
    auto relogio = CriaRelogioSistema();
    EXPECT_EQ(relogio->SeparadorHora(), TextoDeCaminho(fs::path(std::wstring(antes))));
    ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, L"."));
    auto depois = relogio->SeparadorHora();
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, antes);
    EXPECT_EQ(depois, ".");
}

TEST(LogsWin32Test, PaginaAnsiEFinsDeLinhaCrLf) {
    test::PastaTemporaria pasta;
    test::MaquinaFalsa maquina;
    maquina.executavel = pasta / "Replicorda.exe";
    test::RelogioFalso relogio;
    Logs logs(maquina, relogio);
    logs.DefineLogAtividades(true);
    logs.GravaAtividade("Atualizado Registro ação €");
    logs.GravaErro("PRODUTOS", "Falhou", "Incluindo é");
    auto dia = pasta / "log" / CaminhoDeTexto("Março") / "Replicorda";
    EXPECT_EQ(test::LeBytes(dia / "Atividade" / "15-03-2019.txt"),
              "09:05:07\tAtualizado Registro a\xE7\xE3o \x80\r\n");
    EXPECT_EQ(test::LeBytes(dia / "Erros" / "15-03-2019.txt"),
              "09:05:07\tPRODUTOS\r\nFalhou\r\nIncluindo \xE9\r\n\r\n");
    EXPECT_EQ(GetACP(), 1252u) << "the tests expect the ANSI code page of the stations";
}

// Stations may run with UTF-8 as their ANSI code page, which refuses the "no best fit" flag:
// the conversion asks for it only where the page accepts it, and a failure says why.
TEST(CodificacaoWin32Test, OpcoesConformeAPaginaDeCodigo) {
    struct Caso {
        UINT pagina;
        DWORD opcoes;
    };
    for (auto [pagina, opcoes] :
         {Caso{1252, WC_NO_BEST_FIT_CHARS}, Caso{850, WC_NO_BEST_FIT_CHARS}, Caso{CP_UTF8, 0},
          Caso{CP_UTF7, 0}, Caso{50220, 0}, Caso{57004, 0}, Caso{42, 0}})
        EXPECT_EQ(win32::OpcoesParaPagina(pagina), opcoes) << pagina;
    EXPECT_EQ(win32::OpcoesParaPagina(CP_ACP), win32::OpcoesParaPagina(GetACP()));

    EXPECT_EQ(win32::ParaPagina(CP_UTF8, L"Mar\u00E7o \u20AC"), "Março €");
    EXPECT_EQ(win32::ParaPagina(1252, L"Mar\u00E7o \u20AC \u0101"), "Mar\xE7o \x80 ?");
    try {
        win32::ParaPagina(12345, L"x");
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STRNE(e.what(), "");
    }
}

// Without fbclient.dll the connection fails with a text that says so, which the cycle
// writes to the error log.
// Settings with letters of any language, also ones the ANSI code page lacks (ő, 中).
TEST(AmbienteWin32Test, VariaveisLidasComoUtf8) {
    const std::wstring valor = L"Cofre \u00E7\u00E9'\u00FC \u0151\u4E2D \u20AC";
    const std::string utf8 = "Cofre çé'ü ő中 €";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"REPLICORDA_SENHA_COFRE", valor.c_str()));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"REPLICORDA_TESTE_VAZIA", L""));
    EXPECT_EQ(LeVariavelAmbiente("REPLICORDA_SENHA_COFRE"), utf8);
    EXPECT_EQ(LeVariavelAmbiente("REPLICORDA_TESTE_VAZIA"), "");
    EXPECT_EQ(LeVariavelAmbiente("REPLICORDA_TESTE_QUE_NAO_HA"), std::nullopt);
    // Longer than a first guess at the buffer.
    const std::wstring longo(3000, L'\u00E7');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"REPLICORDA_TESTE_LONGA", longo.c_str()));
    EXPECT_EQ(LeVariavelAmbiente("REPLICORDA_TESTE_LONGA"), win32::Utf8(longo));
    EXPECT_EQ(LeConfiguracao().senhaCofre, utf8);
    ::SetEnvironmentVariableW(L"REPLICORDA_SENHA_COFRE", nullptr);
    ::SetEnvironmentVariableW(L"REPLICORDA_TESTE_VAZIA", nullptr);
    ::SetEnvironmentVariableW(L"REPLICORDA_TESTE_LONGA", nullptr);
}

TEST(ClienteFirebirdWin32Test, SemFbclientFalhaComTextoClaro) {
    db::Conexao conexao;
    conexao.DefineTexto("127.0.0.1/3050:C:\\Dados\\PDV.FDB");
    conexao.DefineOpcoes({.usuario = "SYSDBA"});
    try {
        conexao.Abre();
        FAIL() << "the connection opened";
    } catch (const db::ErroBanco& e) {
        std::string texto = e.what();
        EXPECT_NE(texto.find("Cannot load the Firebird client fbclient.dll"), std::string::npos)
            << texto;
        EXPECT_EQ(e.SqlCode(), -904);
    }
    EXPECT_FALSE(conexao.Aberta());
}

// Runs a program from the folder `pastaTrabalho` (C:\ unless given), with `pastaNoPath`
// in front of PATH when given, and returns its standard output.
std::string Saida(const fs::path& programa, const fs::path& pastaTrabalho = L"C:\\",
                  const fs::path& pastaNoPath = {}) {
    SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
    HANDLE leitura = nullptr, escrita = nullptr;
    if (!CreatePipe(&leitura, &escrita, &herdavel, 0))
        return "<no pipe>";
    SetHandleInformation(leitura, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdOutput = escrita;
    inicio.hStdError = escrita;
    PROCESS_INFORMATION processo{};
    std::wstring linha = L"\"" + programa.wstring() + L"\"";
    // The child's environment: this one's, with PATH changed when asked.
    std::wstring ambiente;
    if (!pastaNoPath.empty()) {
        wchar_t* bloco = GetEnvironmentStringsW();
        for (const wchar_t* v = bloco; *v; v += wcslen(v) + 1) {
            std::wstring variavel = v;
            if (_wcsnicmp(v, L"PATH=", 5) == 0)
                variavel = L"PATH=" + pastaNoPath.wstring() + L";" + variavel.substr(5);
            ambiente += variavel + L'\0';
        }
        FreeEnvironmentStringsW(bloco);
        ambiente += L'\0';
    }
    // From another folder: the client is looked for beside the executable, not here.
    bool criado = CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE,
                                 ambiente.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                                 ambiente.empty() ? nullptr : ambiente.data(),
                                 pastaTrabalho.c_str(), &inicio, &processo);
    CloseHandle(escrita);
    std::string saida;
    char buffer[1024];
    DWORD lidos = 0;
    while (criado && ReadFile(leitura, buffer, sizeof buffer, &lidos, nullptr) && lidos > 0)
        saida.append(buffer, lidos);
    CloseHandle(leitura);
    if (!criado)
        return "<not started>";
    WaitForSingleObject(processo.hProcess, 60000);
    CloseHandle(processo.hProcess);
    CloseHandle(processo.hThread);
    return saida;
}

TEST(ClienteFirebirdWin32Test, FbclientAoLadoDoExecutavel) {
    test::PastaTemporaria pasta;
    fs::copy_file(ABRE_CONEXAO, pasta / "abre_conexao.exe");
    fs::copy_file(FBCLIENT_TESTE, pasta / "fbclient.dll");
    auto saida = Saida(pasta / "abre_conexao.exe");
    EXPECT_NE(saida.find("-902 test client "), std::string::npos) << saida;
    EXPECT_NE(saida.find((pasta / "fbclient.dll").string()), std::string::npos) << saida;

    fs::remove(pasta / "fbclient.dll");
    saida = Saida(pasta / "abre_conexao.exe");
    EXPECT_NE(saida.find("-904 Cannot load the Firebird client fbclient.dll (not beside the "
                         "executable, " +
                         (pasta / "fbclient.dll").string()),
              std::string::npos)
        << saida;
}

// A client beside the executable that cannot be loaded (here: no DLL at all) is reported
// as that file, with the system's own text for why.
TEST(ClienteFirebirdWin32Test, FbclientAoLadoQueNaoCarrega) {
    test::PastaTemporaria pasta;
    fs::copy_file(ABRE_CONEXAO, pasta / "abre_conexao.exe");
    test::GravaBytes(pasta / "fbclient.dll", "not a library");
    auto saida = Saida(pasta / "abre_conexao.exe");
    EXPECT_NE(saida.find("-904 Cannot load the Firebird client " +
                         (pasta / "fbclient.dll").string() + ": "),
              std::string::npos)
        << saida;
    EXPECT_EQ(saida.find("not beside"), std::string::npos) << saida;
    EXPECT_EQ(saida.find("System error"), std::string::npos) << saida;
}

// A client in the working folder or on PATH is never taken: anyone may put a DLL there.
TEST(ClienteFirebirdWin32Test, FbclientNuncaDaPastaDeTrabalhoNemDoPath) {
    test::PastaTemporaria programa, outra;
    fs::copy_file(ABRE_CONEXAO, programa / "abre_conexao.exe");
    fs::copy_file(FBCLIENT_TESTE, outra / "fbclient.dll");
    auto saida = Saida(programa / "abre_conexao.exe", outra.Caminho(), outra.Caminho());
    EXPECT_NE(saida.find("-904 Cannot load the Firebird client fbclient.dll (not beside the "
                         "executable, "),
              std::string::npos)
        << saida;
    EXPECT_EQ(saida.find("test client"), std::string::npos) << saida;
}

// The value under which the Firebird installer registers its folder, set for the life of
// the object and put back as it was.
class InstalacaoFirebirdRegistrada {
public:
    explicit InstalacaoFirebirdRegistrada(const fs::path& pasta) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Chave, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &chave_, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create the Firebird key");
        DWORD tamanho = sizeof anterior_;
        tinha_ = RegQueryValueExW(chave_, Valor, nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(anterior_), &tamanho) == ERROR_SUCCESS;
        Grava(pasta.wstring() + L"\\");
    }
    ~InstalacaoFirebirdRegistrada() {
        if (tinha_)
            Grava(anterior_);
        else
            RegDeleteValueW(chave_, Valor);
        RegCloseKey(chave_);
    }

private:
    void Grava(const std::wstring& texto) {
        RegSetValueExW(chave_, Valor, 0, REG_SZ, reinterpret_cast<const BYTE*>(texto.c_str()),
                       static_cast<DWORD>((texto.size() + 1) * sizeof(wchar_t)));
    }
    static constexpr const wchar_t* Chave =
        L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
    static constexpr const wchar_t* Valor = L"DefaultInstance";
    HKEY chave_ = nullptr;
    bool tinha_ = false;
    wchar_t anterior_[MAX_PATH + 1] = {};
};

// Without a client beside the executable, the one of the registered Firebird installation
// is loaded; a missing one there is named in the failure.
TEST(ClienteFirebirdWin32Test, FbclientDaInstalacaoRegistrada) {
    test::PastaTemporaria programa, firebird;
    fs::copy_file(ABRE_CONEXAO, programa / "abre_conexao.exe");
    InstalacaoFirebirdRegistrada registro(firebird.Caminho());
    auto saida = Saida(programa / "abre_conexao.exe");
    EXPECT_NE(saida.find("-904 Cannot load the Firebird client fbclient.dll (not beside the "
                         "executable, " +
                         (programa / "fbclient.dll").string() +
                         ", nor in the Firebird installation, " +
                         (firebird / "fbclient.dll").string() + ")"),
              std::string::npos)
        << saida;

    fs::copy_file(FBCLIENT_TESTE, firebird / "fbclient.dll");
    saida = Saida(programa / "abre_conexao.exe");
    EXPECT_NE(saida.find("-902 test client "), std::string::npos) << saida;
    EXPECT_NE(saida.find((firebird / "fbclient.dll").string()), std::string::npos) << saida;
}

bool EsperaSumir(const std::vector<fs::path>& arquivos, std::chrono::seconds limite) {
    auto fim = std::chrono::steady_clock::now() + limite;
    for (;;) {
        bool algum = false;
        for (const auto& a : arquivos)
            algum = algum || fs::exists(a);
        if (!algum)
            return true;
        if (std::chrono::steady_clock::now() > fim)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The script runs in its own folder and names its files from there, never by writing the
// folder's path into its text: run for real by cmd from a folder whose name cmd would read as its
// own
// ("%", "&", "^", "!", parentheses) and that holds accented letters, which the script's
// code page could not carry. A new build that proves itself stays; one that fails is put
// back with the failure marker. The stand-in build proves itself when REPLICORDA_TESTE_PROVA
// is set (the script's environment is this process's).
TEST(ScriptAtualizacaoWin32Test, ProvaOuVoltaDeUmaPastaDeNomeDificil) {
    test::PastaTemporaria temporaria;
    const std::string falsa = test::LeBytes(CONSTRUCAO_FALSA);
    const fs::path pastas[] = {L"PDV", L"Filial S\u00E3o Jo\u00E3o 50% & (x) ^!"};
    for (const fs::path& subpasta : pastas) {
        for (const bool novoRoda : {true, false}) {
            SCOPED_TRACE(TextoDeCaminho(subpasta) + (novoRoda ? ": prova" : ": falha"));
            const auto pasta = temporaria / subpasta / (novoRoda ? L"prova" : L"falha");
            fs::create_directories(pasta / "Temp");
            const auto dados = test::ScriptNaPasta(pasta);
            const auto& [exe, backup, script, marca, prova] = std::tie(
                dados.executavel, dados.backup, dados.script, dados.marcaFalha, dados.prova);
            EXPECT_EQ(fs::path(NomeScriptAtualizacao()), fs::path("AtuRepli.bat"));
            test::GravaBytes(exe, falsa);
            test::GravaBytes(backup, "execut\xC3\xA1vel anterior");
            test::GravaBytes(prova, "1.0.123.65535"); // an old proof counts for nothing
            const auto texto = TextoScript(LinhasScriptAtualizacao(dados));
            EXPECT_EQ(texto.find("Filial"), std::string::npos) << texto;
            EXPECT_NE(texto.find("\"..\\Replicorda_001.exe\""), std::string::npos) << texto;
            GravaArquivo(script, texto);
            ::SetEnvironmentVariableW(L"REPLICORDA_TESTE_PROVA",
                                      novoRoda ? L"1.0.123.65535" : nullptr);
            const auto linha = LinhaDeComando(TextoDeCaminho(script), "");
            ASSERT_TRUE(CriaProcessos(ModoExecucao::Console)->CriaProcesso(linha, pasta / "Temp"));
            EXPECT_TRUE(EsperaSumir({script}, std::chrono::seconds(60)));
            ::SetEnvironmentVariableW(L"REPLICORDA_TESTE_PROVA", nullptr);
            EXPECT_FALSE(fs::exists(backup));
            EXPECT_FALSE(fs::exists(prova));
            EXPECT_EQ(test::LeBytes(pasta / "rodou.txt"), "novo\n");
            if (novoRoda) {
                EXPECT_TRUE(test::LeBytes(exe) == falsa);
                EXPECT_FALSE(fs::exists(marca));
            } else {
                EXPECT_EQ(test::LeBytes(exe), "execut\xC3\xA1vel anterior");
                EXPECT_EQ(test::LeBytes(marca), "1.0.123.65535 4242\r\n");
            }
        }
    }
}

// Under the service manager the script starts the service and waits for the proof, or for
// the service to stop, before it drops the backup or puts it back.
TEST(ScriptAtualizacaoWin32Test, SobOGerenciadorEsperaAProva) {
    auto dados = test::ScriptNaPasta(L"C:\\PDV");
    dados.backup = L"C:\\PDV\\Replicorda_002.exe";
    dados.esperaSegundos = 134;
    dados.reiniciaServico = true;
    EXPECT_EQ(TextoScript(LinhasScriptAtualizacao(dados)),
              "@ECHO OFF\r\n"
              "PING 127.0.0.1 >NUL\r\n"
              "DEL \"AtuRepli.ok\" 2>NUL\r\n"
              "NET START tavreplicorda\r\n"
              "IF ERRORLEVEL 1 GOTO VOLTA\r\n"
              "SET /A ESPERA=134\r\n"
              ":ESPERA\r\n"
              "SET PROVA=\r\n"
              "IF EXIST \"AtuRepli.ok\" SET /P PROVA=<\"AtuRepli.ok\"\r\n"
              "IF \"%PROVA%\"==\"1.0.123.65535\" GOTO BOM\r\n"
              "SC QUERY tavreplicorda | FIND \"STOPPED\" >NUL\r\n"
              "IF NOT ERRORLEVEL 1 GOTO VOLTA\r\n"
              "IF %ESPERA% LEQ 0 GOTO VOLTA\r\n"
              "SET /A ESPERA=ESPERA-1\r\n"
              "PING -n 2 127.0.0.1 >NUL\r\n"
              "GOTO ESPERA\r\n"
              ":BOM\r\n"
              "DEL \"..\\Replicorda_002.exe\"\r\n"
              "GOTO FIM\r\n"
              ":VOLTA\r\n"
              "NET STOP tavreplicorda\r\n"
              "MOVE /Y \"..\\Replicorda_002.exe\" \"..\\Replicorda.exe\"\r\n"
              ">\"AtuRepli.falha\" ECHO 1.0.123.65535 4242\r\n"
              "NET START tavreplicorda\r\n"
              ":FIM\r\n"
              "DEL \"AtuRepli.ok\" 2>NUL\r\n"
              "DEL \"AtuRepli.bat\"\r\n");
    // A "%" in a file's name is doubled, as a script's text needs it.
    dados.executavel = L"C:\\PDV\\Replica 100%.exe";
    EXPECT_NE(TextoScript(LinhasScriptAtualizacao(dados)).find("\"..\\Replica 100%%.exe\""),
              std::string::npos);
}

// Through the profile functions: a UTF-16 file is read and stays UTF-16 when written; a
// new file is ANSI.
TEST(ArquivoIniWin32Test, Utf16ContinuaUtf16EArquivoNovoEAnsi) {
    test::PastaTemporaria pasta;
    const auto utf16 =
        "\xFF\xFE" + ParaUtf16("[COMUNICAÇÃO SERVIDOR]\r\nHost=ção\r\n", OrdemBytes::Little);
    test::GravaBytes(pasta / "SYSEMP.DAT", utf16);
    auto sysemp = AbreArquivoIni(pasta / "SYSEMP.DAT");
    EXPECT_EQ(sysemp->LeTexto("COMUNICAÇÃO SERVIDOR", "HOST", ""), "ção");
    EXPECT_EQ(sysemp->LeTexto("COMUNICAÇÃO SERVIDOR", "Porta", "3050"), "3050");
    sysemp->EscreveTexto("COMUNICAÇÃO SERVIDOR", "Porta", "3051");
    const auto depois = test::LeBytes(pasta / "SYSEMP.DAT");
    EXPECT_EQ(depois.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(DeUtf16(depois.substr(2), OrdemBytes::Little).find("\r\nPorta=3051\r\n"),
              std::string::npos)
        << DeUtf16(depois.substr(2), OrdemBytes::Little);
    EXPECT_EQ(sysemp->LeTexto("COMUNICAÇÃO SERVIDOR", "Host", ""), "ção");

    auto estacao = AbreArquivoIni(pasta / "CAIXA01.ini");
    estacao->EscreveInteiro("Replicorda", "Segundos Aguardar Após Leitura", 5);
    EXPECT_EQ(test::LeBytes(pasta / "CAIXA01.ini"),
              "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=5\r\n");
    // Not GetPrivateProfileIntW: "abc" is the default, not 0.
    estacao->EscreveTexto("Replicorda", "Segundos Atrazo", "abc");
    EXPECT_EQ(estacao->LeInteiro("Replicorda", "Segundos Atrazo", 7), 7);
}

// What the profile functions themselves make of a UTF-8 file: without a byte-order mark
// they read it as ANSI text, so an accented key is not found and a write appends it again
// in the ANSI code page (Wine, like Windows). The backend reads such a file itself.
TEST(ArquivoIniWin32Test, PerfisLeemUtf8ComoAnsiOBackendNao) {
    test::PastaTemporaria pasta;
    const std::string utf8 = "[Replicorda]\r\nSegundos Aguardar Após Leitura=9\r\n";
    test::GravaBytes(pasta / "CAIXA01.ini", utf8);
    const auto arquivo = win32::Largo(TextoDeCaminho(pasta / "CAIXA01.ini"));
    wchar_t valor[64] = {};
    ::GetPrivateProfileStringW(L"Replicorda", L"Segundos Aguardar Ap\u00F3s Leitura", L"-", valor,
                               64, arquivo.c_str());
    EXPECT_EQ(std::wstring(valor), L"-");
    ::WritePrivateProfileStringW(L"Replicorda", L"Segundos Aguardar Ap\u00F3s Leitura", L"7",
                                 arquivo.c_str());
    const auto duplicada = test::LeBytes(pasta / "CAIXA01.ini");
    EXPECT_NE(duplicada.find("Ap\xF3s Leitura=7"), std::string::npos) << duplicada;
    EXPECT_NE(duplicada.find("Após Leitura=9"), std::string::npos) << duplicada;

    test::GravaBytes(pasta / "CAIXA01.ini", utf8);
    auto ini = AbreArquivoIni(pasta / "CAIXA01.ini");
    EXPECT_EQ(ini->LeInteiro("Replicorda", "Segundos Aguardar Após Leitura", 5), 9);
    ini->EscreveInteiro("Replicorda", "Segundos Aguardar Após Leitura", 7);
    EXPECT_EQ(test::LeBytes(pasta / "CAIXA01.ini"),
              "[Replicorda]\r\nSegundos Aguardar Após Leitura=7\r\n");
}

// The cross-built libsodium: a signed build is accepted, a changed one refused.
TEST(AssinaturaWin32Test, AssinadaPassaAlteradaNao) {
    auto chaves = GeraChaves();
    const std::string executavel = "MZ\x90 um executável";
    auto verifica = [&](const std::string& blob, const std::string& versao,
                        const std::string& chave) {
        try {
            VerificadorAtualizacao v(chave, versao, PlataformaPropria(), blob.size());
            std::string recebido(v.Recebe(blob));
            v.Conclui();
            return recebido == executavel;
        } catch (const AtualizacaoRecusada&) {
            return false;
        }
    };
    auto blob = AssinaAtualizacao(executavel, PlataformaExecutavel::WindowsX86_64, "1.0.00.0002",
                                  chaves.secreta);
    EXPECT_TRUE(verifica(blob, "1.0.00.0002", chaves.publica));
    EXPECT_FALSE(verifica(blob, "1.0.00.0003", chaves.publica));
    EXPECT_FALSE(verifica(blob, "1.0.00.0002", GeraChaves().publica));
    EXPECT_FALSE(verifica(AssinaAtualizacao(executavel, PlataformaExecutavel::LinuxX86_64,
                                            "1.0.00.0002", chaves.secreta),
                          "1.0.00.0002", chaves.publica));
    blob[blob.size() - 1] = 'Y';
    EXPECT_FALSE(verifica(blob, "1.0.00.0002", chaves.publica));
}

// The portable reader of executables agrees with the system's version functions.
TEST(ExecutavelWin32Test, PlataformaEVersaoDoArquivo) {
    EXPECT_EQ(PlataformaPropria(), PlataformaExecutavel::WindowsX86_64);
    for (const char* arquivo : {REPLICORDA_EXECUTAVEL, VERSAO_AMOSTRA}) {
        EXPECT_EQ(PlataformaDoArquivo(arquivo), PlataformaExecutavel::WindowsX86_64) << arquivo;
        EXPECT_EQ(TextoVersao(VersaoEmbutida(arquivo)), TextoVersao(LeVersaoArquivo(arquivo)))
            << arquivo;
    }
}

// The self-update's moves: within the volume, never over another file.
TEST(ArquivosWin32Test, MoveSoParaNomeLivre) {
    test::PastaTemporaria pasta;
    test::GravaBytes(pasta / "Replicorda.exe", "atual");
    fs::create_directory(pasta / "Temp");
    test::GravaBytes(pasta / "Temp" / "Replicorda.exe", "nova");
    EXPECT_TRUE(MoveArquivo(pasta / "Replicorda.exe", pasta / "Replicorda_001.exe"));
    EXPECT_TRUE(MoveArquivo(pasta / "Temp" / "Replicorda.exe", pasta / "Replicorda.exe"));
    EXPECT_EQ(test::LeBytes(pasta / "Replicorda.exe"), "nova");
    EXPECT_EQ(test::LeBytes(pasta / "Replicorda_001.exe"), "atual");
    EXPECT_FALSE(MoveArquivo(pasta / "Replicorda.exe", pasta / "Replicorda_001.exe"));
    EXPECT_FALSE(MoveArquivo(pasta / "falta.exe", pasta / "outro.exe"));
}

// The status record: replaced as a whole, over an existing file, with no temporary left.
TEST(ArquivosWin32Test, GravacaoAtomicaSubstituiOArquivo) {
    test::PastaTemporaria pasta;
    const auto arquivo = pasta / "CAIXA01.status.json";
    GravaArquivoAtomico(arquivo, "primeiro");
    GravaArquivoAtomico(arquivo, "segundo");
    EXPECT_EQ(test::LeBytes(arquivo), "segundo");
    int arquivos = 0;
    for (const auto& a : fs::directory_iterator(pasta.Caminho())) {
        (void)a;
        ++arquivos;
    }
    EXPECT_EQ(arquivos, 1);
    EXPECT_THROW(GravaArquivoAtomico(pasta / "falta" / "x.json", "y"), ErroEntradaSaida);
}

// A write killed before its rename left a temporary file: the next write removes it when
// its process is gone or it is old, and leaves a running process's young one alone.
TEST(ArquivosWin32Test, TemporariosAbandonadosRemovidos) {
    test::PastaTemporaria pasta;
    const auto arquivo = pasta / "CAIXA01.status.json";
    const std::string proprio = std::to_string(::GetCurrentProcessId());
    EXPECT_TRUE(ProcessoExiste(::GetCurrentProcessId()));
    EXPECT_FALSE(ProcessoExiste(4'000'000'000ul));
    struct Caso {
        std::string nome;
        bool velho, removido;
    };
    const std::vector<Caso> casos = {
        {"CAIXA01.status.json.tmp4000000000", false, true},
        {"CAIXA01.status.json.tmp" + proprio + "0", true, true},
        {"CAIXA01.status.json.tmpx1", true, false},
        {"CAIXA02.status.json.tmp4000000000", true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        test::GravaBytes(pasta / c.nome, "{");
        if (c.velho)
            fs::last_write_time(pasta / c.nome,
                                fs::file_time_type::clock::now() - std::chrono::minutes(11));
        GravaArquivoAtomico(arquivo, "registro", AcessoSubstituto::LegivelPorTodos);
        EXPECT_EQ(fs::exists(pasta / c.nome), !c.removido);
        fs::remove(pasta / c.nome);
    }
    // This process's own name for a write in progress is not touched when young.
    test::GravaBytes(pasta / ("CAIXA02.status.json.tmp" + proprio), "{");
    RemoveTemporariosAbandonados(pasta / "CAIXA02.status.json");
    EXPECT_TRUE(fs::exists(pasta / ("CAIXA02.status.json.tmp" + proprio)));
}

bool SobWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A private file (the update's secret key) carries a DACL of its own: only the user who
// created it may read and write it, nothing comes from the folder. Wine keeps no DACL: it
// turns it into the file's Unix mode and reads back one made from that mode, where the
// owner's permissions show for LocalSystem too, so only what that keeps is checked there:
// no one else has an entry.
TEST(ArquivosWin32Test, ArquivoPrivadoSoParaODono) {
    test::PastaTemporaria pasta;
    const auto arquivo = pasta / "replicorda-update.key";
    CriaArquivoPrivado(arquivo, "segredo\n");
    EXPECT_EQ(test::LeBytes(arquivo), "segredo\n");
    EXPECT_THROW(CriaArquivoPrivado(arquivo, "outro"), ErroEntradaSaida);

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descritor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(arquivo.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descritor),
              DWORD{ERROR_SUCCESS});
    std::unique_ptr<void, decltype(&LocalFree)> libera(descritor, LocalFree);
    ASSERT_NE(dacl, nullptr);

    HANDLE h = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h));
    std::vector<unsigned char> usuario(256);
    DWORD tamanho = 0;
    ASSERT_TRUE(GetTokenInformation(h, TokenUser, usuario.data(),
                                    static_cast<DWORD>(usuario.size()), &tamanho));
    CloseHandle(h);
    PSID dono = reinterpret_cast<TOKEN_USER*>(usuario.data())->User.Sid;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sistema = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &sistema));
    std::unique_ptr<void, decltype(&FreeSid)> liberaSistema(sistema, FreeSid);

    bool donoLeEEscreve = false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* permitido = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        ASSERT_EQ(permitido->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        PSID sid = &permitido->SidStart;
        if (EqualSid(sid, dono))
            donoLeEEscreve = (permitido->Mask & (FILE_GENERIC_READ | FILE_GENERIC_WRITE)) ==
                             (FILE_GENERIC_READ | FILE_GENERIC_WRITE);
        else
            EXPECT_TRUE(SobWine() && EqualSid(sid, sistema)) << "an entry for someone else: " << i;
    }
    EXPECT_TRUE(donoLeEEscreve);
    if (!SobWine()) {
        SECURITY_DESCRIPTOR_CONTROL controle = 0;
        DWORD revisao = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(descritor, &controle, &revisao));
        EXPECT_TRUE(controle & SE_DACL_PROTECTED);
        EXPECT_EQ(dacl->AceCount, 1);
    }
}

TEST(ProcessosWin32Test, LinhaDeComandoSempreLevaAspas) {
    // A script runs through the command interpreter of the system folder, which is told to
    // keep the quoted name whole whatever it holds.
    wchar_t sistema[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(sistema, MAX_PATH), 0u);
    const std::string cmd = "\"" + TextoDeCaminho(fs::path(sistema) / L"cmd.exe") + "\"";
    EXPECT_EQ(LinhaDeComando("C:\\PDV\\Temp\\AtuRepli.bat", ""),
              cmd + " /D /V:OFF /S /C \"\"C:\\PDV\\Temp\\AtuRepli.bat\" \"");
    EXPECT_EQ(LinhaDeComando("C:\\A&B^C\\Temp\\AtuRepli.BAT", ""),
              cmd + " /D /V:OFF /S /C \"\"C:\\A&B^C\\Temp\\AtuRepli.BAT\" \"");
    EXPECT_EQ(LinhaDeComando("C:\\Meu PDV\\Temp\\AtuRepli.bat", "x"),
              cmd + " /D /V:OFF /S /C \"\"C:\\Meu PDV\\Temp\\AtuRepli.bat\" x\"");
    EXPECT_EQ(LinhaDeComando("C:\\Meu PDV\\Replicorda.exe", "x"),
              "\"C:\\Meu PDV\\Replicorda.exe\" x");
    EXPECT_FALSE(CriaProcessos(ModoExecucao::Console)->CriaProcesso("C:\\nao\\existe.exe ", {}));
}

// The event log: the source the installer registers and the uninstaller removes, and an
// entry reported under it. Wine keeps no event log (it prints the texts on its debug
// channel), so only that each call succeeds can be seen here.
TEST(DiarioWin32Test, FonteRegistradaEEventoReportado) {
    const std::string nome = "ReplicordaTesteDiario";
    const auto chave = win32::ChaveFonteEventos(nome);
    auto tiposSuportados = [&]() -> std::optional<DWORD> {
        DWORD valor = 0, tamanho = sizeof valor;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, chave.c_str(), L"TypesSupported", RRF_RT_REG_DWORD,
                         nullptr, &valor, &tamanho) != ERROR_SUCCESS)
            return std::nullopt;
        return valor;
    };
    win32::RegistraFonteEventos(nome);
    win32::RegistraFonteEventos(nome); // again over an existing key
    EXPECT_EQ(tiposSuportados(), std::optional<DWORD>(7));

    const std::vector<CampoDiario> campos = {{"REPLICORDA_LOCATION", "BARRAS"},
                                             {"REPLICORDA_ENTRY", "42"}};
    EXPECT_EQ(win32::TextoEvento("BARRAS: violação", campos),
              "BARRAS: violação\r\nREPLICORDA_LOCATION=BARRAS\r\nREPLICORDA_ENTRY=42");
    HANDLE fonte = RegisterEventSourceW(nullptr, win32::Largo(nome).c_str());
    ASSERT_NE(fonte, nullptr);
    const auto texto = win32::Largo(win32::TextoEvento("BARRAS: violação", campos));
    const wchar_t* textos[] = {texto.c_str()};
    for (WORD tipo : {EVENTLOG_ERROR_TYPE, EVENTLOG_INFORMATION_TYPE})
        EXPECT_TRUE(ReportEventW(fonte, tipo, 0, 0, nullptr, 1, 0, textos, nullptr)) << tipo;
    DeregisterEventSource(fonte);
    // The service's backend sends; the console has none.
    auto diario = CriaDiarioSistema(ModoExecucao::Servico);
    ASSERT_NE(diario, nullptr);
    diario->Envia(PrioridadeDiario::Erro, "BARRAS: violation", campos);
    diario->Envia(PrioridadeDiario::Informacao, "Conectando", {});
    EXPECT_EQ(CriaDiarioSistema(ModoExecucao::Console), nullptr);

    win32::RemoveFonteEventos(nome);
    EXPECT_EQ(tiposSuportados(), std::nullopt);
    win32::RemoveFonteEventos(nome); // nothing left to remove
}

} // namespace
} // namespace replicorda
