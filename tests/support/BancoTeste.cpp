/*
 * Builds each test's database on the shared server from a fixture script, naming the file after
 * the running test.
 */
#include "BancoTeste.h"

namespace replicorda::test {

BancoTeste::BancoTeste(const char* fixture, const char* usuario) : servidor(Servidor()) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nome = std::string(info->test_suite_name()) + "_" + info->name() + ".fdb";
    // Parameterized tests have slashes in their names; left in, Suite/0 would add a folder to the
    // path.
    for (char& c : nome)
        if (c == '/')
            c = '_';
    arquivo = servidor.CriaBanco(servidor.PastaDados() / nome, Fixture(fixture), usuario);
    endereco = servidor.Endereco(arquivo.string());
}

db::OpcoesConexao BancoTeste::Login(const std::string& usuario) const {
    return servidor.Login(usuario);
}

} // namespace replicorda::test
