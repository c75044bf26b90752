/*
 * Opens connections to databases of the test server and runs SQL through them. The constructor
 * does the whole set-up, and each free function builds its own ConexaoTeste, which ends with the
 * call, so no connection or transaction is shared between calls. ExecutaEm writes and commits; the
 * two others only read and give back text.
 */
#include "ConexaoTeste.h"

#include "db/Comando.h"
#include "db/Consulta.h"

namespace replicorda::test {

ConexaoTeste::ConexaoTeste(ServidorFirebird& servidor, const std::filesystem::path& banco,
                           std::string_view usuario) {
    conexao.DefineTransacaoPadrao(transacao);
    conexao.DefineTexto(servidor.Endereco(banco.string()));
    conexao.DefineOpcoes(servidor.Login(usuario));
    conexao.Abre();
}

void ExecutaEm(ServidorFirebird& servidor, const std::filesystem::path& banco,
               const std::string& sql, std::string_view usuario) {
    ConexaoTeste c(servidor, banco, usuario);
    // The command gets a transaction started by hand; the query functions below make no such call
    // before Abre().
    c.transacao.Inicia();
    db::Comando comando(c.conexao);
    comando.Adiciona(sql);
    comando.Executa();
    c.transacao.Commit();
}

std::string PrimeiroTextoDe(ServidorFirebird& servidor, const std::filesystem::path& banco,
                            const std::string& sql) {
    ConexaoTeste c(servidor, banco);
    db::Consulta q(c.conexao);
    q.Adiciona(sql);
    q.Abre();
    // Fim() is not asked first, so the caller's query must yield at least one row.
    return q.Texto(0);
}

std::vector<std::string> LinhasDe(ServidorFirebird& servidor, const std::filesystem::path& banco,
                                  const std::string& sql) {
    ConexaoTeste c(servidor, banco);
    db::Consulta q(c.conexao);
    q.Adiciona(sql);
    std::vector<std::string> linhas;
    for (q.Abre(); !q.Fim(); q.Proximo()) {
        std::string linha;
        for (int i = 0; i < q.QuantosCampos(); ++i)
            linha += (i ? " | " : "") + q.Texto(i);
        linhas.push_back(linha);
    }
    return linhas;
}

} // namespace replicorda::test
