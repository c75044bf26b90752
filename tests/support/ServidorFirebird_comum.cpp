// The parts of the test server that are the same on Linux and under Wine.

#include "ConexaoTeste.h"
#include "ServidorFirebird.h"
#include "db/TextoSql.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <stdexcept>

namespace replicorda::test {
namespace fs = std::filesystem;

// Only joins the name to the folder compiled in as REPLICORDA_FIXTURES; whether the script exists
// is not checked here.
fs::path Fixture(std::string_view nome) {
    return fs::path(REPLICORDA_FIXTURES) / nome;
}

std::string ServidorFirebird::Endereco(const std::string& bancoOuAlias) const {
    return Host() + "/" + std::to_string(porta_) + ":" + CaminhoNoServidor(bancoOuAlias);
}

std::string ServidorFirebird::Senha(std::string_view usuario) const {
    // The map's std::less<> lets a string_view be looked up without building a string.
    auto it = senhas_.find(usuario);
    if (it == senhas_.end())
        throw std::invalid_argument("No test login " + std::string(usuario));
    return it->second;
}

db::OpcoesConexao ServidorFirebird::Login(std::string_view usuario) const {
    return {
        .usuario = std::string(usuario), .senha = Senha(usuario), .conjuntoCaracteres = "WIN1252"};
}

void ServidorFirebird::MudaSenha(std::string_view usuario, const std::string& senha,
                                 const fs::path& banco) {
    ExecutaEm(*this, banco,
              "ALTER USER " + std::string(usuario) + " PASSWORD " + db::LiteralSql(senha),
              "SYSDBA");
    // Recorded only once the statement has run: if ExecutaEm throws, Senha and Login keep giving
    // the old password.
    senhas_[std::string(usuario)] = senha;
}

void GravaSysemp(const std::filesystem::path& pasta, unsigned portaPdv, const std::string& basePdv,
                 unsigned portaServidor, const std::string& baseServidor) {
    // The text is converted as a whole because the section names carry accents. The paths are
    // written in the server's form, since it is the server that opens them.
    platform::GravaArquivo(
        pasta / "SYSEMP.DAT",
        platform::ParaAnsi(
            "[COMUNICAÇÃO PAF-ECF]\r\nBase=" + CaminhoNoServidor(basePdv) +
            "\r\nHost=127.0.0.1\r\nPorta=" + std::to_string(portaPdv) +
            "\r\n\r\n[COMUNICAÇÃO SERVIDOR]\r\nBase=" + CaminhoNoServidor(baseServidor) +
            "\r\nHost=127.0.0.1\r\nPorta=" + std::to_string(portaServidor) + "\r\n"));
}

} // namespace replicorda::test
