#include "Falsos.h"
#include "platform/Arquivos.h"
#include "service/Logs.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using test::LeBytes;

class LogsTest : public ::testing::Test {
protected:
    LogsTest() { maquina.executavel = pasta / "replicorda"; }

    fs::path Dia(const char* tipo, const char* mes = "Março", const char* dia = "15-03-2019.txt") {
        return pasta / "log" / fs::path(std::u8string(reinterpret_cast<const char8_t*>(mes))) /
               "Replicorda" / tipo / dia;
    }

    test::PastaTemporaria pasta;
    test::MaquinaFalsa maquina;
    test::RelogioFalso relogio;
    Logs logs{maquina, relogio};
};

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
    EXPECT_EQ(LeBytes(Dia("Erros")).substr(0, 19), "09.05.07\tPRODUTOS\r\n");
}

TEST_F(LogsTest, RegraDoBranco) {
    logs.DefineLogAtividades(true);
    for (const char* mensagem : {"", "   ", "\t \t", "\r\n", "\x01\x1F "})
        logs.GravaAtividade(mensagem);
    logs.GravaAtividade("  com brancos ");
    EXPECT_EQ(LeBytes(Dia("Atividade")), "\r\n\r\n\r\n\r\n\r\n09:05:07\t  com brancos \r\n");
}

TEST_F(LogsTest, AcentosComUmBytePorCaractere) {
    logs.DefineLogAtividades(true);
    logs.GravaAtividade("Atualização ç €");
    EXPECT_EQ(LeBytes(Dia("Atividade")), "09:05:07\tAtualiza\xE7\xE3o \xE7 \x80\r\n");
    logs.GravaAtividade("中");
    EXPECT_EQ(LeBytes(Dia("Atividade")),
              "09:05:07\tAtualiza\xE7\xE3o \xE7 \x80\r\n09:05:07\t?\r\n");
}

// Error entries: location, message, detail, and the exact bytes they make.
struct CasoErro {
    const char* nome;
    const char* local;
    const char* mensagem;
    const char* detalhe;
    const char* bytes;
};

class GravaErroTest : public LogsTest, public ::testing::WithParamInterface<CasoErro> {};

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

// An entry that keeps failing: once a day in the error log, again when its text changes;
// the observer (the status record) hears of every failure.
TEST_F(LogsTest, MesmaFalhaDeUmaEntradaUmaVezPorDia) {
    int ouvidas = 0;
    logs.DefineObservador([&](std::string_view, std::string_view) { ++ouvidas; });
    const ChaveEntrada a{7, 1, 3}, b{8, 1, 3};
    struct Passo {
        int dia;
        std::optional<ChaveEntrada> entrada; // none: a failure outside the queue's entries
        const char* mensagem;                // null: the entry is applied without failure
        bool escrita;
    };
    const Passo passos[] = {
        {15, a, "violation", true},
        {15, a, "violation", false},    // the same failure the same day
        {15, b, "violation", true},     // another entry
        {15, a, "lock conflict", true}, // its text changed
        {15, a, "violation", true},     // and changed back
        {15, a, "violation", false},
        {15, a, nullptr, false}, // applied: forgotten
        {15, a, "violation", true},
        {15, std::nullopt, "connection refused", true},
        {15, std::nullopt, "connection refused", true},
        {16, a, "violation", true}, // the first failure of the next day
        {16, a, "violation", false},
        // The server's counters in a message are not a change of text.
        {16, b, "lock conflict; concurrent transaction number is 1234", true},
        {16, b, "lock conflict; concurrent transaction number is 98765", false},
        {16, b, "lock conflict; concurrent transaction number is", true},
    };
    int esperadas = 0;
    for (const auto& passo : passos) {
        relogio.agora.dia = passo.dia;
        const auto arquivo =
            Dia("Erros", "Março", passo.dia == 15 ? "15-03-2019.txt" : "16-03-2019.txt");
        const auto antes = fs::exists(arquivo) ? fs::file_size(arquivo) : 0;
        {
            std::optional<Logs::EntradaFila> entrada;
            if (passo.entrada)
                entrada.emplace(logs, *passo.entrada);
            if (passo.mensagem) {
                ++esperadas;
                logs.GravaErro("BARRAS", passo.mensagem, "Incluindo WHERE BRR_BARRA = '789'");
            }
        }
        const auto depois = fs::exists(arquivo) ? fs::file_size(arquivo) : 0;
        EXPECT_EQ(depois > antes, passo.escrita)
            << "day " << passo.dia << ", " << (passo.mensagem ? passo.mensagem : "applied");
    }
    EXPECT_EQ(ouvidas, esperadas);
    // Entry b failed on the 15th, was forgotten at the 16th's first failure, then failed
    // again on the 16th.
    EXPECT_EQ(logs.EntradasLembradas(), 2u);
    // Each day file names every entry that failed that day.
    const auto dia15 = LeBytes(Dia("Erros"));
    EXPECT_NE(dia15.find("violation"), std::string::npos);
    EXPECT_NE(dia15.find("lock conflict"), std::string::npos);
    EXPECT_NE(LeBytes(Dia("Erros", "Março", "16-03-2019.txt")).find("violation"),
              std::string::npos);
}

// An entry's scope opened while another's is still open (a block's deletions settled while
// the entry that ended the block is open) gives the outer entry back when it ends: both
// failures stay remembered, and the outer entry's next failure is still its own.
TEST_F(LogsTest, EntradaDentroDeOutraDevolveAEntradaDeFora) {
    const ChaveEntrada fora{8, 1, 3}, dentro{7, 1, 3};
    auto escritas = [&] { return LeBytes(Dia("Erros")).size(); };
    {
        Logs::EntradaFila externa(logs, fora, "BARRAS");
        EXPECT_TRUE(logs.GravaErro("BARRAS", "lock conflict", "Incluindo 8"));
        {
            Logs::EntradaFila interna(logs, dentro, "BARRAS");
            EXPECT_TRUE(logs.GravaErro("BARRAS", "violation", "Apagando Exporta Paf"));
        }
        { Logs::EntradaFila aplicada(logs, {6, 1, 3}, "BARRAS"); }
        // Still the outer entry's: the same failure is not written again.
        const auto antes = escritas();
        EXPECT_FALSE(logs.GravaErro("BARRAS", "lock conflict", "Incluindo 8"));
        EXPECT_EQ(escritas(), antes);
    }
    EXPECT_EQ(logs.EntradasLembradas(), 2u);
    for (const auto& chave : {fora, dentro}) {
        Logs::EntradaFila deNovo(logs, chave, "BARRAS");
        const auto antes = escritas();
        logs.GravaErro("BARRAS", chave.codigo == 8 ? "lock conflict" : "violation",
                       chave.codigo == 8 ? "Incluindo 8" : "Apagando Exporta Paf");
        EXPECT_EQ(escritas(), antes) << chave.codigo;
    }
}

// A journal of the test's own, recording what it receives.
class DiarioFalso : public platform::Diario {
public:
    struct Registro {
        platform::PrioridadeDiario prioridade;
        std::string mensagem;
        std::vector<std::pair<std::string, std::string>> campos;
        bool operator==(const Registro&) const = default;
    };
    void Envia(platform::PrioridadeDiario prioridade, std::string_view mensagem,
               const std::vector<platform::CampoDiario>& campos) override {
        Registro r{prioridade, std::string(mensagem), {}};
        for (const auto& c : campos)
            r.campos.emplace_back(c.nome, c.valor);
        recebidos.push_back(std::move(r));
    }
    std::vector<Registro> recebidos;
};

// The journal receives what the day files receive: the activity lines only while the switch
// is on, the error entries with their fields, a repeated failure of an entry once a day.
TEST_F(LogsTest, DiarioRecebeOQueOsArquivosRecebem) {
    using P = platform::PrioridadeDiario;
    DiarioFalso diario;
    logs.DefineDiario(&diario);
    logs.GravaAtividade("desligada");
    logs.DefineLogAtividades(true);
    logs.GravaAtividade("Conectando");
    logs.GravaAtividade("  ");
    logs.GravaErro("Conexao", "connection refused", "");
    for (int vez = 0; vez < 2; ++vez) {
        const Logs::EntradaFila entrada(logs, {812, 1, 3}, "BARRAS");
        logs.GravaErro("BARRAS", "violation", "Incluindo WHERE BRR_BARRA = '789'");
    }
    logs.Silencia();
    logs.GravaAtividade("silenciada");
    logs.GravaErro("Conexao", "silenciada", "");
    using R = DiarioFalso::Registro;
    EXPECT_EQ(diario.recebidos,
              (std::vector<R>{
                  {P::Informacao, "Conectando", {}},
                  {P::Erro, "connection refused", {{"REPLICORDA_LOCATION", "Conexao"}}},
                  {P::Erro,
                   "violation\nIncluindo WHERE BRR_BARRA = '789'",
                   {{"REPLICORDA_LOCATION", "BARRAS"},
                    {"REPLICORDA_ENTRY", "812"},
                    {"REPLICORDA_BRANCH", "1"},
                    {"REPLICORDA_REGISTER", "3"},
                    {"REPLICORDA_TABLE", "BARRAS"}}},
              }));
    // The day files are as they are without a journal.
    EXPECT_EQ(LeBytes(Dia("Atividade")), "09:05:07\tConectando\r\n\r\n");
}

TEST(DiarioTest, FluxoDoDiarioNomeiaDispositivoEInode) {
    struct Caso {
        const char* valor;
        bool nomeia;
    };
    for (const auto& c : std::vector<Caso>{{"64769:123456", true},
                                           {"64769:123457", false},
                                           {"1:123456", false},
                                           {"64769", false},
                                           {"64769:", false},
                                           {":123456", false},
                                           {"64769:123456x", false},
                                           {"", false}})
        EXPECT_EQ(platform::FluxoDoDiario(c.valor, 64769, 123456), c.nomeia) << c.valor;
}

// An entry whose failure could not be written is not taken as written.
TEST_F(LogsTest, FalhaNaoEscritaEGravadaNaProxima) {
    test::GravaBytes(pasta / "log", "um arquivo onde deveria haver uma pasta");
    {
        Logs::EntradaFila entrada(logs, {1, 1, 1});
        EXPECT_THROW(logs.GravaErro("X", "m", ""), platform::ErroEntradaSaida);
    }
    fs::remove(pasta / "log");
    {
        Logs::EntradaFila entrada(logs, {1, 1, 1});
        EXPECT_TRUE(logs.GravaErro("X", "m", ""));
    }
    EXPECT_EQ(LeBytes(Dia("Erros")), "09:05:07\tX\r\nm\r\n\r\n");
}

// Retention: the day files of both logs older than the given days, and nothing else.
TEST_F(LogsTest, ApagaSoDiasAntigosDosNossosArquivos) {
    auto caminho = [&](const char* relativo) {
        return pasta / "log" / fs::path(std::u8string(reinterpret_cast<const char8_t*>(relativo)));
    };
    struct Caso {
        const char* arquivo;
        bool apagado;
    };
    // Today is 15-03-2019; 10 days are kept before it.
    const Caso casos[] = {
        {"Março/Replicorda/Erros/15-03-2019.txt", false},
        {"Março/Replicorda/Erros/16-03-2019.txt", false}, // a later day (clock set back)
        {"Março/Replicorda/Erros/05-03-2019.txt", false}, // exactly 10 days old
        {"Março/Replicorda/Erros/04-03-2019.txt", true},
        {"Março/Replicorda/Atividade/04-03-2019.txt", true},
        {"Março/Replicorda/Atividade/15-03-2018.txt", true}, // the same month a year before
        {"Fevereiro/Replicorda/Atividade/28-02-2019.txt", true},
        {"Dezembro/Replicorda/Erros/31-12-2018.txt", true},
        {"Março/Replicorda/Atividade/notas.txt", false},
        {"Março/Replicorda/Atividade/01-02-2019.txt", false}, // not this folder's month
        {"Março/Replicorda/Atividade/32-03-2019.txt", false}, // no such date
        {"Fevereiro/Replicorda/Erros/29-02-2019.txt", false},
        {"Março/Replicorda/Atividade/01-03-2019.txt.bak", false},
        {"Março/Replicorda/Atividade/1-03-2019.txt", false},
        {"Março/Replicorda/Outra/01-03-2000.txt", false},
        {"Março/Replicorda/01-03-2000.txt", false},
        {"Março/01-03-2000.txt", false},
        {"Marco/Replicorda/Erros/01-03-2000.txt", false},
        {"01-03-2000.txt", false},
    };
    for (const auto& caso : casos) {
        fs::create_directories(caminho(caso.arquivo).parent_path());
        test::GravaBytes(caminho(caso.arquivo), "x");
    }
    // A folder named like a day file is no day file.
    fs::create_directories(caminho("Março/Replicorda/Erros/01-03-2000.txt"));

    logs.ApagaDiasAntigos(0);
    for (const auto& caso : casos)
        EXPECT_TRUE(fs::exists(caminho(caso.arquivo))) << "0 days: " << caso.arquivo;
    logs.ApagaDiasAntigos(10);
    for (const auto& caso : casos)
        EXPECT_EQ(fs::exists(caminho(caso.arquivo)), !caso.apagado) << caso.arquivo;
    EXPECT_TRUE(fs::is_directory(caminho("Março/Replicorda/Erros/01-03-2000.txt")));
    // Folders stay, even emptied ones: the month's folder serves every year.
    EXPECT_TRUE(fs::is_directory(caminho("Dezembro/Replicorda/Erros")));

    // Once a day: a file that gets old later the same day stays until the next day.
    test::GravaBytes(caminho("Março/Replicorda/Erros/01-03-2019.txt"), "x");
    logs.ApagaDiasAntigos(10);
    EXPECT_TRUE(fs::exists(caminho("Março/Replicorda/Erros/01-03-2019.txt")));
    relogio.agora.dia = 16;
    logs.ApagaDiasAntigos(10);
    EXPECT_FALSE(fs::exists(caminho("Março/Replicorda/Erros/01-03-2019.txt")));
    // Nothing went wrong: no error entry.
    EXPECT_EQ(LeBytes(Dia("Erros", "Março", "16-03-2019.txt")), "x");
}

// The year's turn: a new year's first days reach back into December.
TEST_F(LogsTest, ApagaDiasAntigosNaViradaDoAno) {
    relogio.agora = {2020, 1, 2, 0, 0, 1, 0};
    for (const char* nome : {"31-12-2019.txt", "30-12-2019.txt"}) {
        fs::create_directories(Dia("Erros", "Dezembro", nome).parent_path());
        test::GravaBytes(Dia("Erros", "Dezembro", nome), "x");
    }
    logs.ApagaDiasAntigos(2);
    EXPECT_TRUE(fs::exists(Dia("Erros", "Dezembro", "31-12-2019.txt")));
    EXPECT_FALSE(fs::exists(Dia("Erros", "Dezembro", "30-12-2019.txt")));
}

// A dry run touches no file: silenced logs delete nothing either.
TEST_F(LogsTest, SilenciadoNaoApaga) {
    const auto antigo = Dia("Erros", "Março", "01-03-2018.txt");
    fs::create_directories(antigo.parent_path());
    test::GravaBytes(antigo, "x");
    logs.Silencia();
    logs.ApagaDiasAntigos(1);
    EXPECT_TRUE(fs::exists(antigo));
}

TEST(NomeMesTest, DozeMeses) {
    const char* nomes[] = {"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                           "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    for (int mes = 1; mes <= 12; ++mes)
        EXPECT_EQ(NomeMes({2019, mes, 1}), nomes[mes - 1]);
}

} // namespace
} // namespace replicorda

namespace replicorda {
namespace {

// Lines held while a block runs: each keeps the time it was made, a reserved stretch takes
// its late lines in its place, and nothing reaches a file before Descarrega.
TEST_F(LogsTest, LinhasRetidasSaemNaOrdemDasEntradas) {
    logs.DefineLogAtividades(true);
    LinhasRetidas linhas;
    std::size_t primeira = 0;
    {
        const Logs::Retencao retencao(logs, linhas);
        logs.GravaAtividade("entrada 1");
        primeira = linhas.Reserva();
        relogio.agora.segundo = 8;
        logs.GravaAtividade("entrada 2");
        logs.GravaErro("BARRAS", "recusada", "Incluindo 2");
        linhas.Reserva(); // the second entry's deletion, which says nothing
        relogio.agora.segundo = 9;
        const LinhasRetidas::NoTrecho aqui(linhas, primeira);
        logs.GravaAtividade("apagada 1");
    }
    EXPECT_EQ(LeBytes(Dia("Atividade")), ""); // the files exist: they were checked writable
    EXPECT_EQ(LeBytes(Dia("Erros")), "");
    linhas.Descarrega();
    EXPECT_TRUE(linhas.Vazia());
    EXPECT_EQ(LeBytes(Dia("Atividade")),
              "09:05:07\tentrada 1\r\n09:05:09\tapagada 1\r\n09:05:08\tentrada 2\r\n");
    EXPECT_EQ(LeBytes(Dia("Erros")), "09:05:08\tBARRAS\r\nrecusada\r\nIncluindo 2\r\n\r\n");
    // Without a holder the logs write at once again.
    logs.GravaAtividade("depois");
    EXPECT_EQ(LeBytes(Dia("Atividade")),
              "09:05:07\tentrada 1\r\n09:05:09\tapagada 1\r\n09:05:08\tentrada 2\r\n"
              "09:05:09\tdepois\r\n");
}

// A log that cannot be written fails the call that made the line, as when it writes at once.
TEST_F(LogsTest, LinhaRetidaNumArquivoQueNaoSeGravaFalhaJa) {
    logs.DefineLogAtividades(true);
    test::GravaBytes(pasta / "log", "not a folder");
    LinhasRetidas linhas;
    const Logs::Retencao retencao(logs, linhas);
    EXPECT_ANY_THROW(logs.GravaAtividade("entrada 1"));
    EXPECT_ANY_THROW(logs.GravaErro("BARRAS", "recusada", "Incluindo 1"));
    EXPECT_TRUE(linhas.Vazia());
}

} // namespace
} // namespace replicorda
