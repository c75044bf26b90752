#include "ProxyTcp.h"
#include "ServicoTeste.h"
#include "platform/Codificacao.h"
#include "platform/ControladorServico.h"
#include "service/estado/EstadoCiclo.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

// Whole cycles of the service object against the private server, with the fake clock, over
// a server whose queue has VARCHAR text columns and over one whose columns are CHAR (padded
// with blanks).
class CicloTest : public test::ServicoTeste, public ::testing::WithParamInterface<const char*> {
protected:
    CicloTest() : ServicoTeste(GetParam()) {
        fs::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        test::GravaBytes(
            pasta / "CAIXA01.ini",
            "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=7\r\nLog Atividades=1\r\n");
        servico->DefineLogAtividades(false); // as when the service object is created
    }

    // Bar codes on the server, each queued: 7000000000001, ...
    void EnfileiraBarras(int inicio, int quantidade) {
        for (int bloco = inicio; bloco < inicio + quantidade; bloco += 40) {
            std::string sql = "EXECUTE BLOCK AS BEGIN\n";
            for (int i = bloco; i < std::min(bloco + 40, inicio + quantidade); ++i) {
                std::string codigo = std::to_string(i);
                codigo = "7" + std::string(12 - codigo.size(), '0') + codigo;
                sql += "INSERT INTO BARRAS VALUES ('" + codigo + "', 77);\n";
                sql += test::InsercaoNaFila({"BARRAS", "I", "WHERE BRR_BARRA = '" + codigo + "'"}) +
                       ";\n";
            }
            ExecutaNoServidor(sql + "END");
        }
    }

    // The queue's tables in code order.
    std::string Tabelas() { return Fila("TRIM(EXP_TABELA)", ","); }
    int Conta(const std::string& tabela) {
        return std::stoi(ConsultaPdv("SELECT COUNT(*) FROM " + tabela));
    }
    // Every stamp of the product hash is counted on the PDV side.
    void ContaCarimbos() {
        ExecutaNoPdv("CREATE TABLE CARIMBOS (N INTEGER)");
        ExecutaNoPdv("CREATE TRIGGER CONTA_CARIMBO FOR PARAMETROSECF AFTER UPDATE AS BEGIN "
                     "INSERT INTO CARIMBOS VALUES (1); END");
    }

    class Relatorio : public platform::RelatorioEstado {
        void Informa(platform::EstadoServico) override {}
    } relatorio;
};

TEST_P(CicloTest, SemEntradasPendentesPausa) {
    SemRefresco();
    platform::ControladorServico controlador(relatorio);
    servico->DefineControlador(controlador);
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms > 0) // the pause, not the start delay
            controlador.Posta(platform::Controle::Parar);
    };
    servico->LacoPrincipal();
    EXPECT_EQ(relogio->esperas, (std::vector<std::uint32_t>{0, 7000}));
    // The stop cut the pause short.
    EXPECT_EQ(relogio->cortadas, std::vector<std::uint32_t>{7000});
    EXPECT_EQ(servico->CiclosExecutados(), 1);
    auto atividades = Atividades();
    ASSERT_GE(atividades.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(atividades.end() - 4, atividades.end()),
              (std::vector<std::string>{"Não Existem registros pendentes",
                                        "Desconectando-se do Servidor", "", ""}));
    EXPECT_EQ(atividades.front(), "Conectou-se Ao Servidor"); // the switch was read after
    EXPECT_FALSE(servico->Dados().DadosServidor.Aberta());
    EXPECT_FALSE(servico->Dados().DadosPDV.Aberta());
    EXPECT_EQ(servico->Dados().DadosPDV.Texto(), "");
    EXPECT_EQ(Erros(), "");
}

TEST_P(CicloTest, UmCicloComOsParametros) {
    servico->ExecutaUmaVez();
    EXPECT_EQ(Tabelas(), "");
    EXPECT_EQ(
        Atividades(),
        (std::vector<std::string>{
            "Conectou-se Ao Servidor", "Capturando Nro do Caixa", "Registrando Aplicação Vendaro",
            "Capturando Usuário", "Iniciando Variável Usuário", "Iniciando Variável Estação",
            "Registrando Aplicação Gestaro", "Gerando Parâmetros", "Existem 1 registros pendentes",
            "Capturando Dados a Serem Importados",
            "Atualizado Registro PARAMETROS\t\t\tCláusula: WHERE 1 = 1",
            "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE EXP_CODIGO = 1 AND "
            "EXP_FILIAL = 1 AND EXP_CAIXA = 3",
            "Desconectando-se do Servidor", "", ""}));
    EXPECT_EQ(ConsultaPdv("SELECT PAR_RAZAO || '|' || PAR_VERSAOIBPT FROM PARAMETROS"),
              "Comércio de Calçados Ação Ltda|22.2.A");
    EXPECT_EQ(ConsultaServidor("SELECT LIST(SES_VALOR, ';') FROM (SELECT * FROM SESSOES ORDER "
                               "BY SES_CODIGO)"),
              "BEMATECH MP-4200;CAIXA01;Replicorda 1.0");
    EXPECT_EQ(relogio->esperas, std::vector<std::uint32_t>{0}); // --once: no pause
    EXPECT_EQ(Erros(), "");
}

TEST_P(CicloTest, BlocosDeCemEntradas) {
    SemRefresco();
    // Every PDV commit that changed the number of bar codes records that number.
    ExecutaNoPdv("CREATE TABLE COMMITS (N INTEGER)");
    ExecutaNoPdv("CREATE TRIGGER CONTA_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                 "IF ((SELECT COUNT(*) FROM BARRAS) <> COALESCE((SELECT MAX(N) FROM COMMITS), 0)) "
                 "THEN INSERT INTO COMMITS SELECT COUNT(*) FROM BARRAS; END");
    for (auto [total, blocos] : {std::pair{100, "100"}, std::pair{250, "100,200,250"}}) {
        SCOPED_TRACE(total);
        ExecutaNoServidor("DELETE FROM BARRAS");
        EnfileiraBarras(1, total);
        servico->ExecutaUmaVez();
        EXPECT_EQ(Tabelas(), "");
        EXPECT_EQ(Conta("BARRAS"), total);
        EXPECT_EQ(ConsultaPdv("SELECT LIST(N) FROM (SELECT N FROM COMMITS ORDER BY N)"), blocos);
        ExecutaNoPdv("DELETE FROM BARRAS");
        ExecutaNoPdv("DELETE FROM COMMITS");
    }
}

// A batch builds and prepares each table's upsert once: an entry that fails between two
// good entries of the same table fails as it always did (error entry, stays queued) and the
// next entry of that table is still applied through the same statements.
TEST_P(CicloTest, FalhaEntreEntradasDaMesmaTabela) {
    struct Caso {
        const char* nome;
        const char* clausula; // of the failing entry
        const char* mensagem; // in its error entry
    } casos[] = {
        // The PDV refuses the value the upsert writes.
        {"upsert", "WHERE BRR_BARRA = '7000000000666'", "SEM_666"},
        // The server SELECT cannot run with the entry's clause.
        {"select", "WHERE BRR_NAO_EXISTE = 1", "BRR_NAO_EXISTE"},
    };
    SemRefresco();
    ExecutaNoPdv("ALTER TABLE BARRAS ADD CONSTRAINT SEM_666 CHECK (PRD_CODIGO <> 666)");
    ExecutaNoServidor("INSERT INTO BARRAS VALUES ('7000000000666', 666)");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ExecutaNoPdv("DELETE FROM BARRAS");
        ExecutaNoServidor("DELETE FROM BARRAS WHERE PRD_CODIGO <> 666");
        ExecutaNoServidor("DELETE FROM EXPORTAPAF");
        fs::remove_all(pasta / "log"); // each case reads its own log lines
        EnfileiraBarras(1, 1);
        Enfileira({{"BARRAS", "I", c.clausula}});
        EnfileiraBarras(2, 2);
        servico->ExecutaUmaVez();
        EXPECT_EQ(Tabelas(), "BARRAS");
        EXPECT_EQ(ConsultaServidor("SELECT TRIM(EXP_CONTEUDO) FROM EXPORTAPAF"), c.clausula);
        EXPECT_EQ(ConsultaPdv("SELECT LIST(BRR_BARRA) FROM (SELECT * FROM BARRAS ORDER BY 1)"),
                  "7000000000001,7000000000002,7000000000003");
        auto erros = Erros();
        EXPECT_EQ(erros.rfind("09:05:07\tBARRAS\r\n", 0), 0u) << erros;
        EXPECT_NE(erros.find(c.mensagem), std::string::npos) << erros;
        EXPECT_NE(erros.find(std::string("\r\nIncluindo ") + c.clausula + "\r\n"),
                  std::string::npos)
            << erros;
        auto atividades = Atividades();
        EXPECT_EQ(std::count_if(atividades.begin(), atividades.end(),
                                [](const std::string& l) {
                                    return l.rfind("Atualizado Registro BARRAS", 0) == 0;
                                }),
                  3);
    }
}

// Each batch reads the PDV table's columns again: a column added on both sides between two
// cycles is written by the next cycle, and one dropped from the PDV table is left out.
TEST_P(CicloTest, ColunasDoPdvMudamEntreCiclos) {
    SemRefresco();
    Enfileira({{"ICMS", "I", "WHERE ICM_CODIGO = 'F'"}});
    servico->ExecutaUmaVez();
    EXPECT_EQ(Tabelas(), "");
    EXPECT_EQ(ConsultaPdv("SELECT ICM_DESCRICAO FROM ICMS WHERE ICM_CODIGO = 'F'"), "Substituição");

    ExecutaNoServidor("ALTER TABLE PDV010 ADD ICM_OBS VARCHAR(20)");
    ExecutaNoServidor("UPDATE PDV010 SET ICM_OBS = 'nova'");
    ExecutaNoPdv("ALTER TABLE ICMS ADD ICM_OBS VARCHAR(20)");
    Enfileira({{"ICMS", "I", "WHERE ICM_CODIGO = 'F'"}});
    servico->ExecutaUmaVez();
    EXPECT_EQ(Tabelas(), "");
    EXPECT_EQ(ConsultaPdv("SELECT ICM_OBS FROM ICMS WHERE ICM_CODIGO = 'F'"), "nova");

    ExecutaNoPdv("ALTER TABLE ICMS DROP ICM_DESCRICAO");
    ExecutaNoServidor("UPDATE PDV010 SET ICM_OBS = 'outra'");
    Enfileira({{"ICMS", "I", "WHERE ICM_CODIGO = 'F'"}});
    servico->ExecutaUmaVez();
    EXPECT_EQ(Tabelas(), "");
    EXPECT_EQ(ConsultaPdv("SELECT ICM_OBS FROM ICMS WHERE ICM_CODIGO = 'F'"), "outra");
    EXPECT_EQ(Erros(), "");
}

TEST_P(CicloTest, CarimbosNoBlocoENoFim) {
    SemRefresco();
    ContaCarimbos();
    Enfileira({{"PRODUTOS", "I", "WHERE PRD_CODIGO = 512"}});
    EnfileiraBarras(1, 98);
    Enfileira({{"PRODUTOS", "I", "WHERE PRD_CODIGO = $1F"}}); // fails: no flag
    EnfileiraBarras(100, 30);
    Enfileira({{"PRODUTOS", "I", "WHERE PRD_CODIGO = 77"}});
    EnfileiraBarras(200, 19);
    servico->ExecutaUmaVez();
    EXPECT_EQ(Tabelas(), "PRODUTOS");
    EXPECT_EQ(Conta("CARIMBOS"), 2);
    EXPECT_EQ(Conta("PRODUTOS"), 2);
    auto hash = ConsultaPdv("SELECT RESULTADO FROM CHECAHASHPRODUTOS");
    EXPECT_EQ(ConsultaPdv("SELECT MD5_PRODUTOS FROM PARAMETROSECF WHERE ECF_ESTACAO = 'CAIXA01'"),
              hash);
}

TEST_P(CicloTest, FalhaDeProdutoNaoCarimba) {
    SemRefresco();
    ContaCarimbos();
    Enfileira({{"PRODUTOS", "I", "WHERE PRD_CODIGO = $1F"}});
    servico->ExecutaUmaVez();
    EXPECT_EQ(Tabelas(), "PRODUTOS");
    EXPECT_EQ(Conta("CARIMBOS"), 0);
    EXPECT_NE(Erros().find("\r\nIncluindo WHERE PRD_CODIGO = $1F\r\n"), std::string::npos);
}

TEST_P(CicloTest, OperacoesETabelaDesconhecida) {
    ExecutaNoPdv("INSERT INTO BARRAS VALUES ('7890000000781', 1)");
    ExecutaNoPdv("INSERT INTO COR VALUES (9, 'Velha', 'V')");
    Enfileira({{"NAO_CATALOGADA", "I", "WHERE 1 = 1"}, {"BARRAS", "I", "WHERE BRR_BARRA = '789'"}});
    Enfileira({{"COR", "d", "WHERE COR_CODIGO = 1"}}); // lower case: an update
    Enfileira({{"BARRAS", "D", "WHERE BRR_BARRA = '7890000000781'"}});
    servico->ExecutaUmaVez();
    EXPECT_EQ(Tabelas(), "NAO_CATALOGADA");
    EXPECT_EQ(ConsultaPdv("SELECT LIST(BRR_BARRA) FROM BARRAS"), "789");
    EXPECT_EQ(ConsultaPdv("SELECT LIST(COR_CODIGO) FROM (SELECT * FROM COR ORDER BY 1)"), "1,9");
    EXPECT_NE(Erros().find("09:05:07\tNAO_CATALOGADA\r\nNAO_CATALOGADA is not a table that "
                           "replication knows\r\nIncluindo WHERE 1 = 1\r\n"),
              std::string::npos)
        << Erros();
}

TEST_P(CicloTest, PdvInacessivel) {
    bancoPdv = pasta / "nao_existe.fdb";
    GravaSysemp();
    try {
        servico->ExecutaUmaVez();
        FAIL() << "the cycle went on";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("not open"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Erros().rfind("09:05:07\tBase do PDV\r\n", 0), 0u) << Erros();
}

TEST_P(CicloTest, ServidorInacessivel) {
    GravaSysemp(1, "x");
    EXPECT_THROW(servico->ExecutaUmaVez(), std::exception);
    auto erros = Erros();
    EXPECT_EQ(erros.rfind("09:05:07\tBase do Servidor\r\n", 0), 0u) << erros;
    EXPECT_FALSE(servico->Dados().TRPDV.Ativa()); // committed on the way out
}

TEST_P(CicloTest, ChaveDoLogLigadaEntreCiclos) {
    test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=0\r\n");
    servico->ExecutaUmaVez();
    EXPECT_TRUE(Atividades().empty());
    test::GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=1\r\n");
    servico->ExecutaUmaVez();
    auto atividades = Atividades();
    ASSERT_FALSE(atividades.empty());
    EXPECT_EQ(atividades.front(), "Conectou-se Ao Servidor"); // not "Pegando Dados do Servidor"
}

// The server refuses the connection of step 10 but answers the update check's: the cycle
// waits a minute with both connections closed, and says so.
TEST_P(CicloTest, ServidorFalhaUmaVezEEsperaUmMinuto) {
    test::ProxyTcp proxy(servidor.Porta(), 2); // the vault's connection, then step 10's
    GravaSysemp(proxy.Porta(), bancoServidor.string());
    servico->ExecutaUmaVez();
    EXPECT_EQ(relogio->esperas, (std::vector<std::uint32_t>{0, 60000}));
    EXPECT_EQ(Atividades(), (std::vector<std::string>{"Sem Dados - Aguardando 1 Minuto"}));
    EXPECT_EQ(Erros().rfind("09:05:07\tBase do Servidor\r\n", 0), 0u) << Erros();
    EXPECT_FALSE(servico->Dados().DadosServidor.Aberta());
    EXPECT_FALSE(servico->Dados().DadosPDV.Aberta());
    EXPECT_EQ(servico->Dados().DadosServidor.Texto(), "");
    EXPECT_EQ(servico->Dados().DadosPDV.Texto(), "");
    EXPECT_EQ(Tabelas(), ""); // nothing was queued or applied
}

// A stop posted during the one-minute wait without the server cuts it short: no further
// cycle runs.
TEST_P(CicloTest, ParadaNaEsperaSemServidor) {
    test::ProxyTcp proxy(servidor.Porta(), 2); // the vault's connection, then step 10's
    GravaSysemp(proxy.Porta(), bancoServidor.string());
    platform::ControladorServico controlador(relatorio);
    servico->DefineControlador(controlador);
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms == 60000)
            controlador.Posta(platform::Controle::Parar);
    };
    servico->LacoPrincipal();
    EXPECT_EQ(relogio->esperas, (std::vector<std::uint32_t>{0, 60000}));
    EXPECT_EQ(relogio->cortadas, std::vector<std::uint32_t>{60000});
    EXPECT_EQ(servico->CiclosExecutados(), 1);
    EXPECT_EQ(Atividades(), (std::vector<std::string>{"Sem Dados - Aguardando 1 Minuto"}));
}

// A stop posted in the middle of a batch ends it at the next entry: the entries before it
// are applied and gone from the queue, committed as at the end of any batch (the PDV first),
// the rest stays queued, the log says why, and the status record does not claim a batch
// that went through.
TEST_P(CicloTest, ParadaNoMeioDoLote) {
    SemRefresco();
    // Every PDV commit that changed the number of bar codes records that number.
    ExecutaNoPdv("CREATE TABLE COMMITS (N INTEGER)");
    ExecutaNoPdv("CREATE TRIGGER CONTA_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                 "IF ((SELECT COUNT(*) FROM BARRAS) <> COALESCE((SELECT MAX(N) FROM COMMITS), 0)) "
                 "THEN INSERT INTO COMMITS SELECT COUNT(*) FROM BARRAS; END");
    EnfileiraBarras(1, 250);
    platform::ControladorServico controlador(relatorio);
    servico->DefineControlador(controlador);
    servico->Coletor().DefineProgresso([&](int feitas, int) {
        if (feitas == 130)
            controlador.Posta(platform::Controle::Parar);
    });
    servico->LacoPrincipal();
    EXPECT_EQ(servico->CiclosExecutados(), 1);
    EXPECT_EQ(Conta("BARRAS"), 130);
    EXPECT_EQ(ConsultaPdv("SELECT LIST(N) FROM (SELECT N FROM COMMITS ORDER BY N)"), "100,130");
    EXPECT_EQ(ConsultaServidor("SELECT COUNT(*) || ' ' || MIN(TRIM(EXP_CONTEUDO)) FROM EXPORTAPAF"),
              "120 WHERE BRR_BARRA = '7000000000131'");
    EXPECT_EQ(ConsultaPdv("SELECT COUNT(*) FROM BARRAS WHERE BRR_BARRA > '7000000000130'"), "0");
    auto atividades = Atividades();
    auto parada =
        std::find(atividades.begin(), atividades.end(), "Parada Solicitada - Encerrando Lote");
    ASSERT_NE(parada, atividades.end());
    ASSERT_GE(parada - atividades.begin(), 1);
    EXPECT_EQ(*(parada - 1), "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE EXP_CODIGO = "
                             "130 AND EXP_FILIAL = 1 AND EXP_CAIXA = 3");
    EXPECT_EQ(std::vector<std::string>(parada + 1, atividades.end()),
              (std::vector<std::string>{"Desconectando-se do Servidor", "", ""}));
    // The pause was cut short too.
    EXPECT_EQ(relogio->cortadas, std::vector<std::uint32_t>{7000});
    auto estado = LeEstado(servico->ArquivoStatus());
    ASSERT_TRUE(estado);
    EXPECT_EQ(estado->resultado, ResultadoCiclo::Parado);
    EXPECT_EQ(estado->aplicadas, 130);
    EXPECT_EQ(Erros(), "");
}

// A PDV commit that fails at the end of the batch: no queue entry may disappear without its
// change being in the PDV database.
TEST_P(CicloTest, CommitDoPdvQueFalhaNaoApagaDaFila) {
    SemRefresco();
    ExecutaNoPdv("CREATE EXCEPTION PDV_CHEIO 'PDV database cannot commit'");
    ExecutaNoPdv("CREATE TRIGGER FALHA_NO_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                 "IF (EXISTS(SELECT 1 FROM BARRAS WHERE BRR_BARRA = '7000000000003')) THEN "
                 "EXCEPTION PDV_CHEIO; END");
    EnfileiraBarras(1, 5);
    EXPECT_THROW(servico->ExecutaUmaVez(), std::exception);
    EXPECT_EQ(Conta("BARRAS"), 0);
    EXPECT_EQ(Tabelas(), "BARRAS,BARRAS,BARRAS,BARRAS,BARRAS");
}

// The Firebird server dies at some point of a batch (both databases with it), comes back,
// and later runs of the service finish the queue: every entry's change ends up in the PDV
// database and no entry is lost or left half-applied.
TEST_P(CicloTest, ServidorMortoNoMeioDoLote) {
    SemRefresco();
    int total = 0, interrompidos = 0;
    for (int atraso : {50, 300, 800}) {
        SCOPED_TRACE(atraso);
        EnfileiraBarras(total + 1, 300);
        total += 300;
        std::thread assassino([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(atraso));
            servidor.Mata();
        });
        try {
            servico->ExecutaUmaVez();
        } catch (const std::exception&) {
            ++interrompidos; // the run ends by its failure, as the service would
        }
        assassino.join();
        servidor.Inicia();
        // Each later run is a new process of the service.
        for (int vez = 0; vez < 5 && !Tabelas().empty(); ++vez) {
            NovoProcesso();
            servico->ExecutaUmaVez();
        }
        EXPECT_EQ(Tabelas(), "");
        EXPECT_EQ(Conta("BARRAS"), total);
    }
    EXPECT_GE(interrompidos, 1) << "no batch was interrupted";
}

// An entry that fails in every cycle: its error entry is written once a day (and again
// when its text changes), while each cycle's status record still counts its failure.
TEST_P(CicloTest, FalhaRepetidaUmaVezPorDia) {
    SemRefresco();
    Enfileira({{"NAOEXISTE", "I", "WHERE 1 = 1"}});
    platform::ControladorServico controlador(relatorio);
    servico->DefineControlador(controlador);
    // Cycles 1-3 on the 15th, the entry's text changes before cycle 3; cycles 4-5 on the 16th.
    int ciclos = 0;
    std::vector<int> falhasNoRegistro;
    relogio->aoAguardar = [&](std::uint32_t ms) {
        if (ms == 0)
            return; // the start delay
        ++ciclos;
        const auto estado = LeEstado(ArquivoEstado(pasta.Caminho(), "CAIXA01"));
        falhasNoRegistro.push_back(estado ? estado->falhas : -1);
        if (ciclos == 2)
            ExecutaNoServidor("UPDATE EXPORTAPAF SET EXP_TABELA = 'OUTRA'");
        if (ciclos == 3)
            relogio->agora.dia = 16;
        if (ciclos == 5)
            controlador.Posta(platform::Controle::Parar);
    };
    servico->LacoPrincipal();
    EXPECT_EQ(falhasNoRegistro, (std::vector<int>{1, 1, 1, 1, 1}));
    auto conta = [](const std::string& texto, const std::string& parte) {
        int n = 0;
        for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1))
            ++n;
        return n;
    };
    const auto dia15 = Erros();
    EXPECT_EQ(conta(dia15, "NAOEXISTE is not a table"), 1) << dia15;
    EXPECT_EQ(conta(dia15, "OUTRA is not a table"), 1) << dia15;
    const auto dia16 =
        platform::DeAnsi(test::LeBytes(pasta / "log" / platform::CaminhoDeTexto("Março") /
                                       "Replicorda" / "Erros" / "16-03-2019.txt"));
    EXPECT_EQ(conta(dia16, "OUTRA is not a table"), 1) << dia16;
    EXPECT_EQ(conta(dia16, "\tOUTRA\r\n"), 1) << dia16;
}

// REPLICORDA_DIAS_LOGS: the first cycle of a day deletes the day files older than that.
TEST_P(CicloTest, PrimeiroCicloDoDiaApagaDiasAntigos) {
    SemRefresco();
    configuracao.diasLogs = 30;
    NovoProcesso();
    const auto pastaMes = pasta / "log" / platform::CaminhoDeTexto("Fevereiro") / "Replicorda";
    for (const char* tipo : {"Atividade", "Erros"}) {
        fs::create_directories(pastaMes / tipo);
        for (const char* dia : {"12-02-2019.txt", "13-02-2019.txt", "leia-me.txt"})
            test::GravaBytes(pastaMes / tipo / dia, "x");
    }
    servico->ExecutaUmaVez();
    for (const char* tipo : {"Atividade", "Erros"}) {
        EXPECT_FALSE(fs::exists(pastaMes / tipo / "12-02-2019.txt")) << tipo;
        EXPECT_TRUE(fs::exists(pastaMes / tipo / "13-02-2019.txt")) << tipo;
        EXPECT_TRUE(fs::exists(pastaMes / tipo / "leia-me.txt")) << tipo;
    }
}

INSTANTIATE_TEST_SUITE_P(Fila, CicloTest, ::testing::Values(nullptr, "fila_char.sql"),
                         [](const auto& info) { return info.param ? "Char" : "Varchar"; });

} // namespace
} // namespace replicorda
