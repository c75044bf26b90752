#include "ConexaoTeste.h"

#include "ModuloDados.h"
#include "db/Consulta.h"

namespace replicorda::test {

ConexaoTeste::ConexaoTeste(ServidorFirebird& servidor, const std::filesystem::path& banco) {
    conexao.DefineTransacaoPadrao(transacao);
    conexao.DefineTexto(servidor.Endereco(banco.string()));
    for (const auto& l : ModuloDados::LoginPadrao(servidor.Senha("ZAVRE")))
        conexao.AdicionaParametro(l);
    conexao.Abre();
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
