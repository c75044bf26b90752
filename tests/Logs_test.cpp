/*
 * Checks the bytes, paths and permissions of what Logs writes, using a temporary folder, a fake
 * machine and a fake clock instead of the station's own. The fake executable sits in the temporary
 * folder, so the log tree grows there, and Dia rebuilds by hand the path where a file should be.
 * Activity entries appear only after DefineLogAtividades(true); error entries need no switch.
 * Tests move the clock by assigning its fields between calls, as no real time passes.
 */
#include "Falsos.h"
#include "Logs.h"
#include "platform/Arquivos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using test::LeBytes;

class LogsTest : public ::testing::Test {
protected:
    // Runs after logs has been built, so Logs has to ask the machine for the executable's folder
    // when it writes, not when it is constructed.
    LogsTest() { maquina.executavel = pasta / "replicorda"; }

    // The defaults match the fake clock's starting date: Dia("Erros") is
    // log/Março/Replicorda/Erros/15-03-2019.txt. The char8_t cast makes the path take the month's
    // bytes as UTF-8.
    fs::path Dia(const char* tipo, const char* mes = "Março", const char* dia = "15-03-2019.txt") {
        return pasta / "log" / fs::path(std::u8string(reinterpret_cast<const char8_t*>(mes))) /
               "Replicorda" / tipo / dia;
    }

    test::PastaTemporaria pasta;
    test::MaquinaFalsa maquina;
    test::RelogioFalso relogio;
    // Declared after maquina and relogio because it is built from them; members are destroyed in
    // reverse order.
    Logs logs{maquina, relogio};
};

// Without a call to DefineLogAtividades the switch is off, and not even the log folder may be
// created.
TEST_F(LogsTest, ChaveDesligadaNaoTocaEmNada) {
    EXPECT_FALSE(logs.GravaAtividade("Pegando Dados do Servidor"));
    EXPECT_FALSE(fs::exists(pasta / "log"));
}

TEST_F(LogsTest, AtividadeCriaPastasEArquivoDoDia) {
    logs.DefineLogAtividades(true);
    EXPECT_TRUE(logs.GravaAtividade("Pegando Dados do Servidor"));
    relogio.agora.segundo = 8;
    EXPECT_TRUE(logs.GravaAtividade("Conectando"));
    EXPECT_EQ(LeBytes(Dia("Atividade")),
              "09:05:07\tPegando Dados do Servidor\r\n09:05:08\tConectando\r\n");
}

// Whatever the process's umask, a new log file is readable by its owner and group only.
TEST_F(LogsTest, ArquivosSoDoDonoEDoGrupo) {
    logs.DefineLogAtividades(true);
    // A zero umask takes no permission away, so the 0640 expected below has to come from the
    // logging code itself.
    const mode_t anterior = ::umask(0);
    logs.GravaAtividade("Conectando");
    logs.GravaErro("PRODUTOS", "Falhou", "Incluindo");
    ::umask(anterior);
    for (const char* tipo : {"Atividade", "Erros"})
        EXPECT_EQ(fs::status(Dia(tipo)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << tipo;
}

// The regional settings' time separator, whatever it is, in both logs.
TEST_F(LogsTest, SeparadorDaHoraDasConfiguracoesRegionais) {
    logs.DefineLogAtividades(true);
    relogio.separadorHora = ".";
    logs.GravaAtividade("Conectando");
    logs.GravaErro("PRODUTOS", "Falhou", "Incluindo");
    EXPECT_EQ(LeBytes(Dia("Atividade")), "09.05.07\tConectando\r\n");
    // The entry's first line is 19 bytes: 8 for the time, a tab, 8 for PRODUTOS and CR LF.
    EXPECT_EQ(LeBytes(Dia("Erros")).substr(0, 19), "09.05.07\tPRODUTOS\r\n");
}

TEST_F(LogsTest, RegraDoBranco) {
    logs.DefineLogAtividades(true);
    // Messages made only of spaces and control characters write a bare CR LF, without the time.
    // These five give the five empty lines expected below, while a message with visible text keeps
    // its outer spaces.
    for (const char* mensagem : {"", "   ", "\t \t", "\r\n", "\x01\x1F "})
        logs.GravaAtividade(mensagem);
    logs.GravaAtividade("  com brancos ");
    EXPECT_EQ(LeBytes(Dia("Atividade")), "\r\n\r\n\r\n\r\n\r\n09:05:07\t  com brancos \r\n");
}

TEST_F(LogsTest, AcentosComUmBytePorCaractere) {
    logs.DefineLogAtividades(true);
    logs.GravaAtividade("Atualização ç €");
    // The bytes are Windows-1252, where the euro sign is 0x80. A character with no place there
    // becomes "?".
    EXPECT_EQ(LeBytes(Dia("Atividade")), "09:05:07\tAtualiza\xE7\xE3o \xE7 \x80\r\n");
    logs.GravaAtividade("中");
    EXPECT_EQ(LeBytes(Dia("Atividade")),
              "09:05:07\tAtualiza\xE7\xE3o \xE7 \x80\r\n09:05:07\t?\r\n");
}

// Error entries: location, message, detail, and the exact bytes they make.
struct CasoErro {
    // Becomes part of the test's name, so GoogleTest accepts only letters, digits and underscores.
    const char* nome;
    const char* local;
    const char* mensagem;
    const char* detalhe;
    const char* bytes;
};

class GravaErroTest : public LogsTest, public ::testing::WithParamInterface<CasoErro> {};

// An empty detail loses its line, but an empty message keeps one, so mensagemVazia ends in three
// CR LF in a row.
TEST_P(GravaErroTest, LayoutDaEntrada) {
    EXPECT_TRUE(logs.GravaErro(GetParam().local, GetParam().mensagem, GetParam().detalhe));
    EXPECT_EQ(LeBytes(Dia("Erros")), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, GravaErroTest,
    ::testing::Values(
        CasoErro{"semDetalhe", "Base do PDV", "connection refused", "",
                 "09:05:07\tBase do PDV\r\nconnection refused\r\n\r\n"},
        CasoErro{"comDetalhe", "BARRAS", "violation", "Incluindo WHERE BAR_CODIGO = '1'",
                 "09:05:07\tBARRAS\r\nviolation\r\nIncluindo WHERE BAR_CODIGO = '1'\r\n\r\n"},
        CasoErro{"localVazio", "", "falha", "", "09:05:07\t\r\nfalha\r\n\r\n"},
        CasoErro{"mensagemVazia", "PRODUTOS", "", "", "09:05:07\tPRODUTOS\r\n\r\n\r\n"},
        CasoErro{"mensagemDeVariasLinhas", "X", "linha 1\r\nlinha 2", "",
                 "09:05:07\tX\r\nlinha 1\r\nlinha 2\r\n\r\n"},
        CasoErro{"acentos", "Base do Servidor", "conexão", "Apagando Exporta Paf",
                 "09:05:07\tBase do Servidor\r\nconex\xE3o\r\nApagando Exporta Paf\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(LogsTest, ErroNaoDependeDaChaveEAcrescenta) {
    logs.GravaErro("A", "1", "");
    logs.GravaErro("B", "2", "d");
    EXPECT_EQ(LeBytes(Dia("Erros")), "09:05:07\tA\r\n1\r\n\r\n09:05:07\tB\r\n2\r\nd\r\n\r\n");
    EXPECT_FALSE(fs::exists(pasta / "log" / "Março" / "Replicorda" / "Atividade"));
}

// Appending adds no line break first, so the new entry continues an unfinished last line.
TEST_F(LogsTest, ConteudoExistenteNuncaEReescrito) {
    fs::create_directories(Dia("Erros").parent_path());
    test::GravaBytes(Dia("Erros"), "antigo sem fim de linha");
    logs.GravaErro("A", "m", "");
    EXPECT_EQ(LeBytes(Dia("Erros")), "antigo sem fim de linha09:05:07\tA\r\nm\r\n\r\n");
}

TEST_F(LogsTest, PastaDoMesServeTodosOsAnos) {
    relogio.agora = {2020, 1, 1, 0, 0, 1, 0};
    logs.GravaErro("A", "m", "");
    relogio.agora = {2021, 1, 2, 23, 59, 59, 0};
    logs.GravaErro("B", "m", "");
    EXPECT_TRUE(fs::exists(Dia("Erros", "Janeiro", "01-01-2020.txt")));
    EXPECT_TRUE(fs::exists(Dia("Erros", "Janeiro", "02-01-2021.txt")));
}

TEST_F(LogsTest, DiaDoInicioDaChamadaHoraDaEscrita) {
    logs.DefineLogAtividades(true);
    relogio.agora = {2019, 3, 15, 23, 59, 59, 999};
    // After one reading the clock passes midnight: the first reading picks the 15th's file, the
    // next one stamps 00:00:01.
    relogio.depoisDe = {{1, {2019, 3, 16, 0, 0, 1, 0}}};
    logs.GravaAtividade("virada");
    EXPECT_EQ(LeBytes(Dia("Atividade")), "00:00:01\tvirada\r\n");
}

TEST_F(LogsTest, PastaLogTerminaComSeparador) {
    auto pastaLog = logs.PastaLog();
    EXPECT_EQ(pastaLog, pasta / "log" / "Março" / "Replicorda" / "");
    EXPECT_TRUE(fs::is_directory(pastaLog));
    EXPECT_EQ(pastaLog.string().back(), '/');
}

TEST_F(LogsTest, FalhaDeArquivoSobeComACausa) {
    // A plain file in the folder's place makes the system answer "Not a directory", which must
    // reach the caller along with the path.
    test::GravaBytes(pasta / "log", "um arquivo onde deveria haver uma pasta");
    try {
        logs.GravaErro("A", "m", "");
        FAIL() << "no failure";
    } catch (const platform::ErroEntradaSaida& e) {
        std::string texto = e.what();
        EXPECT_NE(texto.find("15-03-2019.txt"), std::string::npos) << texto;
        EXPECT_NE(texto.find("Not a directory"), std::string::npos) << texto;
    }
    logs.DefineLogAtividades(true);
    EXPECT_THROW(logs.GravaAtividade("x"), platform::ErroEntradaSaida);
}

TEST(NomeMesTest, DozeMeses) {
    const char* nomes[] = {"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                           "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    for (int mes = 1; mes <= 12; ++mes)
        EXPECT_EQ(NomeMes({2019, mes, 1}), nomes[mes - 1]);
}

} // namespace
} // namespace replicorda
