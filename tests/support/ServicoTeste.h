#pragma once
// The service object over fake platform services, with a server, a PDV and a vault
// database on the test program's private Firebird server, and a SYSEMP.DAT naming them
// beside its (fake) executable. The activity log is on. The vault holds ZAVRE's password
// and is read with the login COFRE, granted only SELECT on SENHAS.

#include "AmbienteFirebird.h"
#include "Falsos.h"
#include "FilaTeste.h"
#include "service/Principal.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace replicorda::test {

class ServicoTeste : public ::testing::Test {
protected:
    // `varianteServidor`: a fixture applied over the server schema (nothing: none).
    explicit ServicoTeste(const char* varianteServidor = nullptr);

    // A new service object over new fakes, as a later run of the service is a new process:
    // nothing of the previous one is kept but the folder and the databases.
    void NovoProcesso();
    // SYSEMP.DAT naming the test databases (Windows-1252, CR LF).
    void GravaSysemp();
    // The same with the server section pointing at another port and database, and the
    // PDV section at another port (0: the test server's).
    void GravaSysemp(unsigned portaServidor, const std::string& baseServidor,
                     unsigned portaPdv = 0);
    // Stores (or replaces) the server's Replicorda build.
    void GuardaExecutavel(const std::optional<std::string>& versao,
                          const std::optional<std::string>& blob);
    // The bytes of the server's Replicorda build.
    std::string ExecutavelGuardado();
    // Opens both connections as the cycle does, with TRPDV started.
    void Conecta();
    // Runs SQL on a database of its own connection, committed.
    void ExecutaNoServidor(const std::string& sql);
    void ExecutaNoPdv(const std::string& sql);
    // The first column of the first row, as text, read on a connection of its own.
    std::string ConsultaServidor(const std::string& sql);
    std::string ConsultaPdv(const std::string& sql);

    // Queues `entradas` on the server in this order, in one statement.
    void Enfileira(const std::vector<Entrada>& entradas);
    // The server's queue in code order, each entry as `coluna` (an expression over
    // EXPORTAPAF's columns) joined by `separador`; "" when it is empty.
    std::string Fila(const std::string& coluna = "EXP_CONTEUDO",
                     const std::string& separador = "|");
    // The parameter refresh that every cycle queues leaves the queue as soon as it is queued.
    void SemRefresco();

    // The day's activity lines without their time stamps, and the error log's text.
    std::vector<std::string> Atividades() const;
    std::string Erros() const;

    ServidorFirebird& servidor;
    PastaTemporaria pasta;
    MaquinaFalsa* maquina = nullptr;
    RelogioFalso* relogio = nullptr;
    ProcessosFalsos* processos = nullptr;
    std::filesystem::path bancoServidor, bancoPdv;
    Configuracao configuracao;
    std::unique_ptr<TTavReplicorda> servico;
};

} // namespace replicorda::test
