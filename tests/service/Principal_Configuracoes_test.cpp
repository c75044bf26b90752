/*
 * Checks how the service turns its settings files into database addresses, a server password and
 * the activity log switch. The tests write SYSEMP.DAT or the station's CAIXA01.ini, call
 * PegaDadosPDV or PegaDadosServidor, and compare the returned text, the service context or the
 * file's bytes. The files are read again on later calls, so one service object can go through
 * several contents. PegaDadosServidor also fills SenhaServidor, so the password checks must come
 * after it.
 */
#include "CofreTeste.h"
#include "ServicoTeste.h"
#include "platform/ArquivoIni.h"
#include "platform/Codificacao.h"
#include "service/SenhaBanco.h"

#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;
using test::GravaBytes;
using test::LeBytes;

class ConfiguracoesTest : public test::ServicoTeste {};

TEST_F(ConfiguracoesTest, TextosDeConexao) {
    struct {
        const char* nome;
        std::optional<std::string> sysemp; // nothing: no file
        // Expected form is host/port:base. A missing host or base leaves its place empty and a
        // missing port becomes 3050, so the utf16 case, with no PDV section, gives "/3050:" for
        // the PDV.
        std::string pdv, servidor;
    } casos[] = {
        {"semArquivo", std::nullopt, "/3050:", "/3050:"},
        {"semPorta",
         platform::ParaAnsi(
             "[COMUNICAÇÃO PAF-ECF]\r\nHost=127.0.0.1\r\nBase=C:\\Dados\\PDV.FDB\r\n"),
         "127.0.0.1/3050:C:\\Dados\\PDV.FDB", "/3050:"},
        {"caixaDasSecoes",
         platform::ParaAnsi("[comunicação paf-ecf]\r\nBASE=pdv\r\nhost=h\r\nporta=3051\r\n"
                            "[Comunicação Servidor]\r\nBase=srv\r\nHost=10.0.0.1\r\n"),
         "h/3051:pdv", "10.0.0.1/3050:srv"},
        {"utf16",
         "\xFF\xFE" + platform::ParaUtf16("[COMUNICAÇÃO SERVIDOR]\r\nHost=servidor\r\nPorta="
                                          "3052\r\nBase=Gestão\r\n",
                                          platform::OrdemBytes::Little),
         "/3050:", "servidor/3052:Gestão"},
    };
    for (const auto& c : casos) {
        // Wine's profile functions match accented section names only in the same case.
        if (test::SobWine() && std::string(c.nome) == "caixaDasSecoes")
            continue;
        // The nullopt case needs the file absent, and the fixture may already have provided one.
        fs::remove(pasta / "SYSEMP.DAT");
        if (c.sysemp)
            GravaBytes(pasta / "SYSEMP.DAT", *c.sysemp);
        EXPECT_EQ(servico->PegaDadosPDV(), c.pdv) << c.nome;
        EXPECT_EQ(servico->PegaDadosServidor(), c.servidor) << c.nome;
        // No vault there: the fallback password.
        EXPECT_EQ(ModuloDados::LoginPadrao(servico->Contexto().campos.SenhaServidor),
                  (db::OpcoesConexao{.usuario = "ZAVRE",
                                     .senha = configuracao.senhaPadrao,
                                     .conjuntoCaracteres = "WIN1252"}))
            << c.nome;
    }
}

TEST_F(ConfiguracoesTest, SenhaDoServidorVemDoCofre) {
    // The vault holds the encoded form; the checks below expect the decoded text, so encoding and
    // service must use the same key.
    test::GuardaNoCofre(servidor, {CodificaSenha("segredo", configuracao.chaveSenha)});
    EXPECT_EQ(servico->PegaDadosServidor(), servidor.Endereco(bancoServidor.string()));
    EXPECT_EQ(servico->Contexto().campos.SenhaServidor, "segredo");
    EXPECT_EQ(ModuloDados::LoginPadrao(servico->Contexto().campos.SenhaServidor).senha, "segredo");
    // Another server port leads to another vault: here none, so the fallback.
    GravaBytes(pasta / "SYSEMP.DAT",
               platform::ParaAnsi("[COMUNICAÇÃO SERVIDOR]\r\nHost=127.0.0.1\r\nPorta=1\r\n"));
    EXPECT_EQ(servico->PegaDadosServidor(), "127.0.0.1/1:");
    EXPECT_EQ(servico->Contexto().campos.SenhaServidor, configuracao.senhaPadrao);
}

TEST_F(ConfiguracoesTest, ChaveDoLogDeAtividades) {
    struct {
        const char* antes; // nullptr: key missing
        bool ligado;
        // The key is normalised when read: a nonzero number, hexadecimal included, becomes "1",
        // while text that is no number, an empty value or a missing key becomes "0". So "0x10" is
        // 16, which switches the log on and is stored as "1".
        const char* depois;
    } casos[] = {{nullptr, false, "0"}, {"1", true, "1"}, {"2", true, "1"}, {"sim", false, "0"},
                 {"0x10", true, "1"},   {"", false, "0"}, {"0", false, "0"}};
    for (const auto& c : casos) {
        std::string ini = "[Replicorda]\r\nSegundos Atrazo=0\r\n";
        if (c.antes)
            ini += std::string("Log Atividades=") + c.antes + "\r\n";
        GravaBytes(pasta / "CAIXA01.ini", ini);
        servico->PegaDadosPDV();
        EXPECT_EQ(servico->LogAtividades(), c.ligado) << (c.antes ? c.antes : "(missing)");
        EXPECT_EQ(LeBytes(pasta / "CAIXA01.ini"),
                  std::string("[Replicorda]\r\nSegundos Atrazo=0\r\nLog Atividades=") + c.depois +
                      "\r\n");
    }
}

TEST_F(ConfiguracoesTest, ArquivoDaEstacaoQueNaoSeGravaFalha) {
    // A directory under the station file's name makes the write fail without relying on file
    // permissions.
    fs::create_directory(pasta / "CAIXA01.ini");
    EXPECT_THROW(servico->PegaDadosPDV(), platform::ErroEscritaIni);
}

TEST_F(ConfiguracoesTest, LinhaDeAtividadeSegueAChaveDoCicloAnterior) {
    servico->DefineLogAtividades(false);
    servico->PegaDadosServidor();
    EXPECT_FALSE(fs::exists(pasta / "log"));
    // Exactly one line is expected at the end, which also proves that the call made with the
    // switch off wrote nothing.
    servico->DefineLogAtividades(true);
    servico->PegaDadosServidor();
    EXPECT_EQ(Atividades(), (std::vector<std::string>{"Pegando Dados do Servidor"}));
}

} // namespace
} // namespace replicorda
