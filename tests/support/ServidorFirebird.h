#pragma once
// A private Firebird 3 server for the tests: its own folder, configuration, security
// database (logins ZAVRE, SYSDBA and COFRE with passwords made up for this run), TCP port on
// 127.0.0.1 and lock folder, so that it neither needs nor disturbs a server the machine
// may already run. On Linux the server is this process's child and dies with it. The
// Windows tests, under Wine, get theirs from the Linux program that scripts/test-windows.sh
// runs (tests/support/ServidorParaWine.cpp), through the port REPLICORDA_SERVIDOR_WINE
// names; it lives as long as this object's link to that program.

#include "db/Opcoes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace replicorda::test {

class ServidorFirebird {
public:
    // Lays out the instance folder and starts the server; throws with the server's log
    // when it does not come up. `wireCrypt`: the server's WireCrypt; Disabled by default,
    // so that a test proxy can read the statements, Required for a server that refuses
    // connections without encryption. `senhas` may fix the passwords of ZAVRE, SYSDBA and
    // COFRE (the Linux side of the Windows tests does, for a service that reads them once
    // at boot); the others are made up.
    explicit ServidorFirebird(std::string wireCrypt = "Disabled",
                              const std::map<std::string, std::string, std::less<>>& senhas = {});
    // Stops the server and removes the instance folder.
    ~ServidorFirebird();
    ServidorFirebird(const ServidorFirebird&) = delete;
    ServidorFirebird& operator=(const ServidorFirebird&) = delete;

    unsigned Porta() const { return porta_; }
    std::string Host() const { return "127.0.0.1"; }
    const std::filesystem::path& Pasta() const { return pasta_; }
    // A folder for the databases of the tests.
    std::filesystem::path PastaDados() const { return pasta_ / "dados"; }

    // "127.0.0.1/<port>:<path or alias>", the form the system uses.
    std::string Endereco(const std::string& bancoOuAlias) const;

    std::string Senha(std::string_view usuario) const;
    // The login of `usuario` with its password, in the system's character set.
    db::OpcoesConexao Login(std::string_view usuario) const;
    // Gives a login a new password (any text Windows-1252 holds), through a SYSDBA
    // connection to `banco`; later connections of the harness use it.
    void MudaSenha(std::string_view usuario, const std::string& senha,
                   const std::filesystem::path& banco);

    // The database file that the alias Senha_Gestaro names.
    std::filesystem::path CaminhoAliasSenha() const { return PastaDados() / "Senha_Gestaro.fdb"; }

    // Creates the database `arquivo` (default character set WIN1252, owned by `usuario`)
    // from the SQL script `fixture` (UTF-8, isql syntax). A fixture is run once; later
    // databases from it are copies. Returns the database's path.
    std::filesystem::path CriaBanco(const std::filesystem::path& arquivo,
                                    const std::filesystem::path& fixture,
                                    std::string_view usuario = "ZAVRE");
    // The same from several scripts run in order (a schema, then a variant of it).
    std::filesystem::path CriaBanco(const std::filesystem::path& arquivo,
                                    const std::vector<std::filesystem::path>& fixtures,
                                    std::string_view usuario = "ZAVRE");

    // Runs an isql script (UTF-8) on an existing database as `usuario`, committing at
    // the end; throws with isql's output when a statement fails.
    void ExecutaScript(const std::filesystem::path& banco, const std::string& script,
                       std::string_view usuario = "ZAVRE");

    // Whether the server process is still running.
    bool Ativo() const;

    // Kills the server at once (SIGKILL), as a crash or a power cut would, and clears its
    // lock tables; Inicia() starts it again on the same port.
    void Mata();
    void Inicia();

private:
    void PreparaPasta();
    void DefineUsuarios();
    void Para() noexcept;
    std::string Log() const;

    std::filesystem::path pasta_;
    std::string wireCrypt_;
    unsigned porta_ = 0;
    pid_t pid_ = -1;
    std::intptr_t canal_ = -1; // the link to the Linux side, under Wine
    std::map<std::string, std::string, std::less<>> senhas_;
    std::map<std::string, std::filesystem::path> modelos_;
};

// A database path as the server reads it: under Wine, a path on Z: (this machine's root)
// becomes the Linux path; elsewhere it is left as it is.
std::string CaminhoNoServidor(const std::string& caminho);

// Path of a fixture schema in tests/fixtures.
std::filesystem::path Fixture(std::string_view nome);

// SYSEMP.DAT in `pasta`, naming a PDV and a server database on this machine (Windows-1252,
// CR LF), as the service reads it.
void GravaSysemp(const std::filesystem::path& pasta, unsigned portaPdv, const std::string& basePdv,
                 unsigned portaServidor, const std::string& baseServidor);

} // namespace replicorda::test
