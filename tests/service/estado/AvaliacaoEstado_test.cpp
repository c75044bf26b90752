// Judging the status record for monitoring: exit codes, thresholds from the settings, the
// record and the environment, and text safe for its readers.

#include "OperadorTeste.h"
#include "ServicoTeste.h"
#include "service/estado/AvaliacaoEstado.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

using test::EstadoBase;
using test::Mais;

TEST(AvaliacaoEstadoTest, CodigosDeSaida) {
    // In seconds and in this order: an entry failing for 60 minutes, an entry pending for 15, no
    // cycle for 10, the server unreached for 15.
    const LimitesAlerta limites{3600, 900, 600, 900};
    struct Caso {
        const char* nome;
        // A function rather than a record, so each case builds its own copy when it runs and can
        // alter it freely.
        std::function<std::optional<EstadoCiclo>()> estado;
        // Distance from InicioOperador to the moment of the check. A negative value puts the
        // station's clock behind the end of the record.
        int minutosDepois;
        std::optional<PendenciaAoVivo> aoVivo;
        Gravidade esperada;
        const char* trecho; // of the first problem
    };
    // Returns a function, as the table expects, and captures the minutes by value because the
    // outer call has ended by the time it runs.
    auto falhando = [](int minutos) {
        return [minutos] {
            auto e = EstadoBase();
            EntradaComFalha f;
            f.codigo = 9;
            f.tabela = "BARRAS";
            f.erro = "Table unknown";
            // The age of the first failure decides, not that of the last, which stays at the start
            // time in every case.
            f.primeiraFalha = Mais(test::InicioOperador, -minutos);
            f.ultimaFalha = test::InicioOperador;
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
    // The outcome and the date are set separately because the warning follows the date: a later
    // case sets the outcome to completed and still expects it.
    auto semServidor = [](int minutos) {
        return [minutos] {
            auto e = EstadoBase();
            e.resultado = ResultadoCiclo::SemServidor;
            e.semServidorDesde = Mais(test::InicioOperador, -minutos);
            return std::optional(e);
        };
    };
    // The fourth value is the date of the oldest pending entry. Negative minutes put it in the
    // future, which must not raise a warning.
    auto antiga = [](int minutos) {
        return std::optional(PendenciaAoVivo{3, 1, 4, Mais(test::InicioOperador, -minutos), 0, 9});
    };
    // Cases come in pairs around each limit, and a value equal to the limit still passes: 10
    // minutes without a cycle is 600 seconds and Ok, 11 is 660 and critical. A record slightly
    // ahead of the clock is tolerated, 4 minutes but not 6. No live queue data means that pending
    // entries are not judged.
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
             auto e = falhando(120)();
             // The entry alone, failing for 120 minutes, would give a warning. The failed cycle
             // must set the gravity and also come first in the list, since only the first
             // problem's text is compared.
             e->resultado = ResultadoCiclo::Falha;
             e->falha = "boom";
             return e;
         },
         0, std::nullopt, Gravidade::Critico, "boom"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto a = AvaliaEstado(c.estado(), Mais(test::InicioOperador, c.minutosDepois), limites,
                              c.aoVivo);
        EXPECT_EQ(a.gravidade, c.esperada);
        if (c.esperada == Gravidade::Ok) {
            EXPECT_TRUE(a.problemas.empty());
        } else {
            // Stops here on an empty list, which the next check would index.
            ASSERT_FALSE(a.problemas.empty());
            EXPECT_NE(a.problemas[0].texto.find(c.trecho), std::string::npos)
                << a.problemas[0].texto;
        }
    }
    // A check that could not be made hides no known trouble.
    auto a = AvaliaEstado(comFalha(), test::InicioOperador, limites, std::nullopt);
    // Adding a problem never lowers the gravity already reached: critical stays critical, while a
    // fresh evaluation rises from Ok to unknown.
    Acrescenta(a, Gravidade::Desconhecido, "server unreachable");
    EXPECT_EQ(a.gravidade, Gravidade::Critico);
    Avaliacao so;
    Acrescenta(so, Gravidade::Desconhecido, "record unreadable");
    EXPECT_EQ(so.gravidade, Gravidade::Desconhecido);
}

TEST(AvaliacaoEstadoTest, LimitesDasConfiguracoes) {
    Configuracao c;
    // Three pauses of 5 seconds and a minute make only 75 seconds, so the floor of 600 applies;
    // pauses of 300 seconds give 3 * 300 + 60 = 960.
    EXPECT_EQ(LimitesDe(c, 5).semCicloSegundos, 600);   // ten minutes at least
    EXPECT_EQ(LimitesDe(c, 300).semCicloSegundos, 960); // three pauses and a minute
    EXPECT_EQ(LimitesDe(c, 5).falhaSegundos, 3600);
    EXPECT_EQ(LimitesDe(c, 5).pendenteSegundos, 900);
    // An explicit setting replaces the computed value outright: 4 minutes give 240 seconds, below
    // the floor of 600 that holds without one.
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
    // Each threshold is chosen on its own: 7 minutes give 420 and 2 give 120 from the settings,
    // while the pending limit, left unset, keeps the record's 180.
    l = LimitesDaVerificacao(c, doServico, 5);
    EXPECT_EQ(std::tie(l.falhaSegundos, l.pendenteSegundos, l.semServidorSegundos),
              std::make_tuple(420, 180, 120));
}

// Texts from a database or the queue as a terminal and a monitoring system get them.
TEST(AvaliacaoEstadoTest, TextoSeguro) {
    struct Caso {
        const char* nome;
        // The last field is the result when the vertical bar is escaped as well; it differs from
        // the second only where the text contains one.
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

} // namespace
} // namespace replicorda
