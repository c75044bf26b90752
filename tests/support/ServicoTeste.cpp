/*
 * Sets up a service object with databases of its own for each test, and gives the test ways to
 * reach both. The constructor makes the server and PDV databases from schema scripts, fills the
 * vault and writes SYSEMP.DAT before NovoProcesso builds the service on fake machine, clock and
 * process objects. The SQL helpers go to the databases directly, past the service, so a test can
 * prepare data and look at results independently of it. The log readers decode the files the
 * service leaves under the test's folder.
 */
#include "ServicoTeste.h"

#include "CofreTeste.h"
#include "ConexaoTeste.h"
#include "db/Comando.h"
#include "db/Consulta.h"
#include "platform/Codificacao.h"

namespace replicorda::test {

ServicoTeste::ServicoTeste(const char* varianteServidor) : servidor(Servidor()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nome = std::string(info->test_suite_name()) + "_" + info->name();
    // The databases are named after the running test, so that tests sharing the server do not
    // meet. The slashes of a parameterised name would split the path: suite Grupo/Fila with test
    // Caso/0 becomes Grupo_Fila_Caso_0.
    for (char& c : nome)
        if (c == '/')
            c = '_';
    // The order counts: the variant runs after the base schema, so it can alter the tables made
    // there.
    std::vector<std::filesystem::path> esquema{Fixture("servidor.sql")};
    if (varianteServidor)
        esquema.push_back(Fixture(varianteServidor));
    bancoServidor = servidor.CriaBanco(servidor.PastaDados() / ("srv_" + nome + ".fdb"), esquema);
    bancoPdv =
        servidor.CriaBanco(servidor.PastaDados() / ("pdv_" + nome + ".fdb"), Fixture("pdv.sql"));
    configuracao.senhaPadrao = servidor.Senha("ZAVRE");
    // The vault is read as the stations should read it: with a login that may only read
    // SENHAS.
    configuracao.usuarioCofre = "COFRE";
    configuracao.senhaCofre = servidor.Senha("COFRE");
    GuardaSenhaNoCofre(servidor, servidor.Senha("ZAVRE"), configuracao.chaveSenha);
    GravaSysemp();

    NovoProcesso();
    // NovoProcesso leaves these settings to its caller, so a test that calls it again and depends
    // on them must set them again.
    servico->Contexto().campos.Estacao = "CAIXA01";
    servico->Contexto().campos.VersaoCurta = "2.9";
    servico->DefineLogAtividades(true);
}

void ServicoTeste::NovoProcesso() {
    // The old service goes before the new one is built, so two never exist at once, just as one
    // run ends before the next.
    servico.reset();
    auto m = std::make_unique<MaquinaFalsa>();
    m->executavel = pasta / "replicorda";
    // The raw pointers are taken before the fakes are moved into the service. They stop being
    // valid when that service is destroyed, so a test must read maquina, relogio and processos
    // afresh after NovoProcesso.
    maquina = m.get();
    auto r = std::make_unique<RelogioFalso>();
    relogio = r.get();
    auto p = std::make_unique<ProcessosFalsos>();
    processos = p.get();
    servico = std::make_unique<TTavReplicorda>(
        TTavReplicorda::Plataforma{std::move(m), std::move(r), std::move(p)}, configuracao);
}

void ServicoTeste::GravaSysemp() {
    GravaSysemp(servidor.Porta(), bancoServidor.string());
}

void ServicoTeste::GravaSysemp(unsigned portaServidor, const std::string& baseServidor,
                               unsigned portaPdv) {
    test::GravaSysemp(pasta.Caminho(), portaPdv ? portaPdv : servidor.Porta(), bancoPdv.string(),
                      portaServidor, baseServidor);
}

void ServicoTeste::GuardaExecutavel(const std::optional<std::string>& versao,
                                    const std::optional<std::string>& blob) {
    ConexaoTeste c(servidor, bancoServidor);
    c.transacao.Inicia();
    db::Comando insere(c.conexao);
    // With no MATCHING clause, Firebird finds the row to replace by the table's primary key.
    insere.Adiciona("UPDATE OR INSERT INTO ARQUIVOS_SECUNDARIOS (NOME, VERSAO, ARQUIVO) "
                    "VALUES ('Replicorda', :V, :A)");
    // A missing optional is bound as a default-built Valor, while an empty string that is present
    // is still bound as a text or a blob.
    insere.DefineParametro("V", versao ? db::Valor::DeTexto(*versao) : db::Valor());
    insere.DefineParametro("A", blob ? db::Valor::DeBlob(*blob) : db::Valor());
    insere.Executa();
    c.transacao.Commit();
}

std::string ServicoTeste::ExecutavelGuardado() {
    ConexaoTeste c(servidor, bancoServidor);
    db::Consulta q(c.conexao);
    q.Adiciona("SELECT ARQUIVO FROM ARQUIVOS_SECUNDARIOS WHERE NOME = 'Replicorda'");
    q.Abre();
    return q.ValorCampo(0).Bytes();
}

void ServicoTeste::Conecta() {
    servico->Dados().DadosServidor.DefineTexto(servidor.Endereco(bancoServidor.string()));
    servico->Dados().DadosPDV.DefineTexto(servidor.Endereco(bancoPdv.string()));
    servico->Dados().DadosServidor.Abre();
    servico->Dados().DadosPDV.Abre();
    servico->Dados().TRPDV.Inicia();
}

void ServicoTeste::ExecutaNoServidor(const std::string& sql) {
    ExecutaEm(servidor, bancoServidor, sql);
}

void ServicoTeste::ExecutaNoPdv(const std::string& sql) {
    ExecutaEm(servidor, bancoPdv, sql);
}

std::string ServicoTeste::ConsultaServidor(const std::string& sql) {
    return PrimeiroTextoDe(servidor, bancoServidor, sql);
}

std::string ServicoTeste::ConsultaPdv(const std::string& sql) {
    return PrimeiroTextoDe(servidor, bancoPdv, sql);
}

void ServicoTeste::Enfileira(const std::vector<Entrada>& entradas) {
    ExecutaNoServidor(BlocoNaFila(entradas));
}

std::string ServicoTeste::Fila(const std::string& coluna, const std::string& separador) {
    return ConsultaServidor(ConsultaDaFila(coluna, separador));
}

void ServicoTeste::SemRefresco() {
    ExecutaNoServidor(GatilhoSemRefresco());
}

std::vector<std::string> ServicoTeste::Atividades() const {
    // The path carries a fixed day, 15 March 2019, so only what was logged under that date is
    // read.
    std::string texto = platform::DeAnsi(LeBytes(pasta / "log" / platform::CaminhoDeTexto("Março") /
                                                 "Replicorda" / "Atividade" / "15-03-2019.txt"));
    std::vector<std::string> linhas;
    for (std::size_t inicio = 0; inicio < texto.size();) {
        auto fim = texto.find("\r\n", inicio);
        std::string linha = texto.substr(inicio, fim - inicio);
        // In a line such as 10:20:30, a tab and the text, the tab is at index 8 and the text
        // starts at 9. A line of another shape, or one with nothing after the tab, is kept whole.
        linhas.push_back(linha.size() > 9 && linha[8] == '\t' ? linha.substr(9) : linha);
        inicio = fim + 2;
    }
    return linhas;
}

std::string ServicoTeste::Erros() const {
    return platform::DeAnsi(LeBytes(pasta / "log" / platform::CaminhoDeTexto("Março") /
                                    "Replicorda" / "Erros" / "15-03-2019.txt"));
}

} // namespace replicorda::test
