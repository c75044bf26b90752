/*
 * Runs a private Firebird server for the tests, with its own folder, port and logins. The
 * constructor works in a fixed order: PreparaPasta writes the configuration, DefineUsuarios makes
 * the security database named there, and Inicia forks the server and waits until its port answers.
 * Databases are then made by scripts run through isql-fb, and each distinct set of scripts is run
 * once and kept as a model to copy. Para stops the process and clears the folder, while Mata ends
 * the process but keeps the databases, so that Inicia can start a server over them again.
 */
#include "ServidorFirebird.h"

#include "Espera.h"
#include "Falsos.h"
#include "Processo.h"
#include "Soquetes.h"
#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Transacao.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace replicorda::test {
namespace fs = std::filesystem;
namespace {

const fs::path PastaPacote = FIREBIRD_PASTA_PACOTE;
const fs::path ServidorBinario = "/usr/sbin/firebird";

void EscreveTexto(const fs::path& caminho, const std::string& texto) {
    std::ofstream f(caminho, std::ios::binary);
    f << texto;
    if (!f)
        throw std::runtime_error("Cannot write " + caminho.string());
}

std::string SenhaAleatoria() {
    // Letters and digits only, so a password needs no escaping in a script; those easily taken for
    // one another, such as l, 1, O and 0, are left out.
    static const char letras[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device aleatorio;
    std::string senha;
    // sizeof counts the closing null character, so one is taken off: the 56 characters give
    // indexes 0 to 55.
    for (int i = 0; i < 16; ++i)
        senha += letras[aleatorio() % (sizeof letras - 1)];
    return senha;
}

// A port nothing listens on now: the one the system gave a listening socket just closed.
unsigned PortaLivre() {
    unsigned porta = 0;
    sockets::Fecha(sockets::Escuta(porta));
    return porta;
}

// Tells whether a server answers by connecting and closing at once; nothing is sent. Inicia
// repeats it until it succeeds.
bool AceitaConexao(unsigned porta) {
    const int s = sockets::Conecta(porta);
    if (s < 0)
        return false;
    sockets::Fecha(s);
    return true;
}

// Quotes a text for SQL by doubling each apostrophe inside it: d'agua becomes 'd''agua'. Paths,
// logins and passwords go through it on their way into the scripts.
std::string Literal(std::string_view texto) {
    std::string r = "'";
    for (char c : texto)
        r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

} // namespace

ServidorFirebird::ServidorFirebird(std::string wireCrypt,
                                   const std::map<std::string, std::string, std::less<>>& senhas)
    : wireCrypt_(std::move(wireCrypt)) {
    // mkdtemp replaces the six X in place, so this must be a writable string, and afterwards it
    // holds the name of the folder made.
    std::string modelo = (fs::temp_directory_path() / "replicorda-fb-XXXXXX").string();
    if (!::mkdtemp(modelo.data()))
        throw std::runtime_error("Cannot create the Firebird test folder: " +
                                 std::string(std::strerror(errno)));
    pasta_ = modelo;
    try {
        // COFRE is the vault's login of the stations: granted only the reading of SENHAS.
        for (const char* usuario : {"SYSDBA", "ZAVRE", "COFRE"}) {
            // A password the caller gives is kept; a login missing from the map gets a random one.
            auto dada = senhas.find(usuario);
            senhas_[usuario] = dada != senhas.end() ? dada->second : SenhaAleatoria();
        }
        PreparaPasta();
        DefineUsuarios();
        Inicia();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the process and
        // the folder are released here.
        Para();
        throw;
    }
}

ServidorFirebird::~ServidorFirebird() {
    Para();
}

void ServidorFirebird::PreparaPasta() {
    for (const char* sub : {"intl", "lock", "dados", "tmp"})
        fs::create_directories(pasta_ / sub);
    // The FIREBIRD variable makes this folder the server's root, so what it looks for there is
    // linked in from the installed package.
    for (const char* item : {"plugins", "UDF", "lib", "firebird.msg", "plugins.conf"})
        fs::create_symlink(PastaPacote / item, pasta_ / item);
    // The character-set library must be a copy: the server refuses a linked one.
    fs::copy_file(PastaPacote / "intl/libfbintl.so", pasta_ / "intl/libfbintl.so");
    std::string intl = test::LeBytes(PastaPacote / "intl/fbintl.conf");
    const std::string antigo = "$(root)/intl/fbintl";
    // The search goes on from the start of the path just put in; that path has no $(root) in it,
    // so it is not matched again and the loop moves forward.
    for (auto p = intl.find(antigo); p != std::string::npos; p = intl.find(antigo, p))
        intl.replace(p, antigo.size(), (pasta_ / "intl/libfbintl.so").string());
    EscreveTexto(pasta_ / "intl/fbintl.conf", intl);

    porta_ = PortaLivre();
    // The port is also part of IpcName, so two test servers running at once get different names.
    EscreveTexto(pasta_ / "firebird.conf",
                 "RemoteServicePort = " + std::to_string(porta_) +
                     "\nRemoteBindAddress = 127.0.0.1\n"
                     "SecurityDatabase = " +
                     (pasta_ / "security3.fdb").string() + "\nIpcName = replicorda_teste_" +
                     std::to_string(porta_) + "\nWireCrypt = " + wireCrypt_ + "\n");
    // The security database is listed under its own path as alias, so that the block after it,
    // which denies remote access, applies to that file.
    EscreveTexto(pasta_ / "databases.conf", "Senha_Gestaro = " + CaminhoAliasSenha().string() +
                                                "\n" + (pasta_ / "security3.fdb").string() + " = " +
                                                (pasta_ / "security3.fdb").string() +
                                                "\n{\n  RemoteAccess = false\n}\n");
}

// Runs before Inicia: the database name has no host in it, so isql-fb opens the file itself and
// needs no running server.
void ServidorFirebird::DefineUsuarios() {
    // A security database of its own, made here: the package's copy is readable by root
    // and the firebird user only.
    std::string script =
        "create database " + Literal((pasta_ / "security3.fdb").string()) + " user SYSDBA;\n";
    for (const auto& [usuario, senha] : senhas_)
        script += "create or alter user " + usuario + " password " + Literal(senha) + ";\n";
    script += "grant create database to user ZAVRE;\ncommit;\n";
    // FIREBIRD makes isql-fb read the configuration just written, so the logins go into this
    // folder's security database and not the system's.
    auto r = ExecutaProcesso(
        {"isql-fb", "-q", "-bail"},
        {"FIREBIRD=" + pasta_.string(), "FIREBIRD_LOCK=" + (pasta_ / "lock").string()}, script,
        pasta_ / "tmp");
    if (r.codigoSaida != 0)
        throw std::runtime_error("Cannot set the test logins:\n" + r.saida);
}

void ServidorFirebird::Inicia() {
    // Every string and pointer list is built before the fork, because the child of a process with
    // several threads should not allocate memory before execve. envp and argv point into ambiente
    // and args, which must stay alive and unchanged until then.
    std::vector<std::string> ambiente =
        AmbienteCom({"FIREBIRD=" + pasta_.string(), "FIREBIRD_LOCK=" + (pasta_ / "lock").string(),
                     "FIREBIRD_TMP=" + (pasta_ / "tmp").string()});
    auto envp = ParaExec(ambiente);
    std::string binario = ServidorBinario.string();
    std::vector<std::string> args{binario};
    auto argv = ParaExec(args);
    std::string saidaServidor = (pasta_ / "servidor.out").string();
    const pid_t pai = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // The server must not outlive a test run that crashed or was killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would ever come; a
        // changed parent id reveals that.
        if (::getppid() != pai)
            ::_exit(127);
        // What the server prints goes to a file that Log() reads back for the error messages.
        int fd = ::open(saidaServidor.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Tries every 50 ms for up to 30 seconds. Ativo() is asked first, so a server that ended at
    // once is reported with its log instead of using up the whole time.
    if (EsperaAte(
            [&] {
                if (!Ativo())
                    throw std::runtime_error("The Firebird test server ended at start-up:\n" +
                                             Log());
                return AceitaConexao(porta_);
            },
            std::chrono::seconds(30), std::chrono::milliseconds(50)))
        return;
    throw std::runtime_error("The Firebird test server did not answer on port " +
                             std::to_string(porta_) + ":\n" + Log());
}

// Ends the server without warning, as a crash would, and waits for it so that its files are no
// longer in use. The port and the configuration are kept, so a later Inicia answers at the same
// address.
void ServidorFirebird::Mata() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Stale lock tables would be mapped by the next server.
    for (const auto& item : fs::directory_iterator(pasta_ / "lock"))
        fs::remove_all(item.path());
}

bool ServidorFirebird::Ativo() const {
    if (pid_ <= 0)
        return false;
    int status = 0;
    // waitpid with WNOHANG gives 0 while the child runs. A child that has ended gives its id, and
    // one already collected gives -1, so both count as not active.
    return ::waitpid(pid_, &status, WNOHANG) == 0;
}

// Called by the destructor and also after a constructor that failed half way, so each part is done
// only if it applies: no process when pid_ is not positive, no folder when pasta_ is empty.
void ServidorFirebird::Para() noexcept {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // SIGTERM leaves the server 10 seconds to shut down in order before SIGKILL. A waitpid
        // result of -1 also ends the wait, as there is then no child left to wait for.
        const bool terminou = EsperaAte([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; },
                                        std::chrono::seconds(10), std::chrono::milliseconds(50));
        if (!terminou) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // The variable keeps the folder whenever it is set, even to an empty value. Removal errors go
    // into an error code because this method must not throw.
    if (!pasta_.empty() && !std::getenv("REPLICORDA_TESTE_MANTER_PASTA")) {
        std::error_code ignorado;
        fs::remove_all(pasta_, ignorado);
    }
}

std::string ServidorFirebird::Log() const {
    return test::LeBytes(pasta_ / "servidor.out") + test::LeBytes(pasta_ / "firebird.log");
}

// Runs a script on an existing database through the server, with the given login. The closing
// COMMIT saves what the script left uncommitted, and -bail makes isql-fb stop at the first error.
// The script file has a fixed name, so calls on one server must not overlap.
void ServidorFirebird::ExecutaScript(const fs::path& banco, const std::string& script,
                                     std::string_view usuario) {
    auto arquivo = pasta_ / "tmp" / "script.sql";
    {
        // The inner block closes the file, so the whole script is on disk before isql-fb opens it.
        std::ofstream f(arquivo, std::ios::binary);
        f << platform::ParaAnsi("SET NAMES WIN1252;\nCONNECT " + Literal(Endereco(banco.string())) +
                                " USER " + Literal(usuario) + " PASSWORD " +
                                Literal(Senha(usuario)) + ";\n" + script + "\nCOMMIT;\n");
    }
    auto r = ExecutaProcesso({"isql-fb", "-q", "-bail", "-ch", "WIN1252", "-i", arquivo.string()},
                             {}, "", pasta_ / "tmp");
    fs::remove(arquivo);
    if (r.codigoSaida != 0)
        throw std::runtime_error("The script failed:\n" + platform::DeAnsi(r.saida));
}

fs::path ServidorFirebird::CriaBanco(const fs::path& arquivo, const fs::path& fixture,
                                     std::string_view usuario) {
    return CriaBanco(arquivo, std::vector<fs::path>{fixture}, usuario);
}

fs::path ServidorFirebird::CriaBanco(const fs::path& arquivo, const std::vector<fs::path>& fixtures,
                                     std::string_view usuario) {
    // Running the fixtures is the slow part, so it is done once for each key and later calls copy
    // the result. The key holds the paths in order and then the login, as in a.sql|b.sql|ZAVRE;
    // b.sql before a.sql is another key, because the scripts would run in another order.
    std::string chave, textos, nomes;
    for (const auto& fixture : fixtures) {
        if (!fs::exists(fixture))
            throw std::invalid_argument("No fixture " + fixture.string());
        chave += fixture.string() + "|";
        // The commit after each fixture lets the next one use the tables it made.
        textos += test::LeBytes(fixture) + "\nCOMMIT;\n";
        nomes += (nomes.empty() ? "" : " + ") + fixture.string();
    }
    chave += std::string(usuario);
    auto modelo = modelos_.find(chave);
    if (modelo == modelos_.end()) {
        // The number of models so far gives the name: modelo-0.fdb, then modelo-1.fdb.
        fs::path caminhoModelo =
            pasta_ / "tmp" / ("modelo-" + std::to_string(modelos_.size()) + ".fdb");
        std::string script = "SET SQL DIALECT 3;\nSET NAMES WIN1252;\nCREATE DATABASE " +
                             Literal(Endereco(caminhoModelo.string())) + " USER " +
                             Literal(usuario) + " PASSWORD " + Literal(Senha(usuario)) +
                             " PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n" + textos;
        // isql reads a script given by -i byte for byte; from standard input it would
        // drop the accented letters.
        auto arquivoScript = pasta_ / "tmp" / "fixture.sql";
        {
            std::ofstream f(arquivoScript, std::ios::binary);
            f << platform::ParaAnsi(script);
        }
        auto r = ExecutaProcesso(
            {"isql-fb", "-q", "-bail", "-ch", "WIN1252", "-i", arquivoScript.string()}, {}, "",
            pasta_ / "tmp");
        fs::remove(arquivoScript);
        if (r.codigoSaida != 0)
            throw std::runtime_error("Cannot create a database from " + nomes + ":\n" +
                                     platform::DeAnsi(r.saida));
        // Entered only after isql-fb succeeded, so a failed script never leaves a model that later
        // calls would copy.
        modelo = modelos_.emplace(chave, caminhoModelo).first;
    }
    fs::create_directories(arquivo.parent_path());
    // isql-fb has ended and its connection with it, so a plain file copy takes a database at rest.
    // A file already there under this name is replaced, giving the caller the fixtures' starting
    // state.
    fs::copy_file(modelo->second, arquivo, fs::copy_options::overwrite_existing);
    return arquivo;
}

// The server runs on the same system as the tests, so it knows a file by the same path.
std::string CaminhoNoServidor(const std::string& caminho) {
    return caminho;
}

} // namespace replicorda::test
