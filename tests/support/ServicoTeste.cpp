#include "ServicoTeste.h"

#include "ConexaoTeste.h"
#include "SenhaBanco.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/TextoSql.h"
#include "db/Transacao.h"
#include "platform/Codificacao.h"

namespace replicorda::test {
namespace {

std::string Executa(const std::string& endereco, const std::string& usuario,
                    const std::string& senha, const std::string& sql, bool consulta) {
    db::Conexao conexao;
    db::Transacao transacao(conexao, {"read_committed", "rec_version"});
    conexao.DefineTransacaoPadrao(transacao);
    conexao.DefineTexto(endereco);
    conexao.AdicionaParametro("user_name=" + usuario);
    conexao.AdicionaParametro("password=" + senha);
    conexao.AdicionaParametro("lc_ctype=WIN1252");
    conexao.Abre();
    std::string resultado;
    if (consulta) {
        db::Consulta q(conexao);
        q.Adiciona(sql);
        q.Abre();
        resultado = q.Texto(0);
    } else {
        transacao.Inicia();
        db::Comando c(conexao);
        c.Adiciona(sql);
        c.Executa();
        transacao.Commit();
    }
    conexao.Fecha();
    return resultado;
}

} // namespace

ServicoTeste::ServicoTeste(const char* varianteServidor) : servidor(Servidor()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nome = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : nome)
        if (c == '/')
            c = '_';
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
    GuardaNoCofre({CodificaSenha(servidor.Senha("ZAVRE"), configuracao.chaveSenha)});
    GravaSysemp();

    NovoProcesso();
    servico->Estacao = "CAIXA01";
    servico->VersaoCurta = "2.9";
    servico->DefineLogAtividades(true);
}

void ServicoTeste::NovoProcesso() {
    servico.reset();
    auto m = std::make_unique<MaquinaFalsa>();
    m->executavel = pasta / "replicorda";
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
    insere.Adiciona("UPDATE OR INSERT INTO ARQUIVOS_SECUNDARIOS (NOME, VERSAO, ARQUIVO) "
                    "VALUES ('Replicorda', :V, :A)");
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

void ServicoTeste::GuardaNoCofre(const std::vector<std::optional<std::string>>& linhas) {
    servidor.CriaBanco(servidor.CaminhoAliasSenha(), Fixture("senhas.sql"), "SYSDBA");
    auto endereco = servidor.Endereco("Senha_Gestaro");
    Executa(endereco, "SYSDBA", servidor.Senha("SYSDBA"), "GRANT SELECT ON SENHAS TO USER COFRE",
            false);
    Executa(endereco, "SYSDBA", servidor.Senha("SYSDBA"), "DELETE FROM SENHAS", false);
    for (const auto& linha : linhas)
        Executa(endereco, "SYSDBA", servidor.Senha("SYSDBA"),
                "INSERT INTO SENHAS (SENHA) VALUES (" +
                    (linha ? db::LiteralSql(*linha) : std::string("NULL")) + ")",
                false);
}

void ServicoTeste::Conecta() {
    servico->DadosServidor.DefineTexto(servidor.Endereco(bancoServidor.string()));
    servico->DadosPDV.DefineTexto(servidor.Endereco(bancoPdv.string()));
    servico->DadosServidor.Abre();
    servico->DadosPDV.Abre();
    servico->TRPDV.Inicia();
}

void ServicoTeste::ExecutaNoServidor(const std::string& sql) {
    Executa(servidor.Endereco(bancoServidor.string()), "ZAVRE", servidor.Senha("ZAVRE"), sql,
            false);
}

void ServicoTeste::ExecutaNoPdv(const std::string& sql) {
    Executa(servidor.Endereco(bancoPdv.string()), "ZAVRE", servidor.Senha("ZAVRE"), sql, false);
}

std::string ServicoTeste::ConsultaServidor(const std::string& sql) {
    return Executa(servidor.Endereco(bancoServidor.string()), "ZAVRE", servidor.Senha("ZAVRE"), sql,
                   true);
}

std::string ServicoTeste::ConsultaPdv(const std::string& sql) {
    return Executa(servidor.Endereco(bancoPdv.string()), "ZAVRE", servidor.Senha("ZAVRE"), sql,
                   true);
}

std::vector<std::string> ServicoTeste::Atividades() const {
    std::string texto = platform::DeAnsi(LeBytes(pasta / "log" / platform::CaminhoDeTexto("Março") /
                                                 "Replicorda" / "Atividade" / "15-03-2019.txt"));
    std::vector<std::string> linhas;
    for (std::size_t inicio = 0; inicio < texto.size();) {
        auto fim = texto.find("\r\n", inicio);
        std::string linha = texto.substr(inicio, fim - inicio);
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
