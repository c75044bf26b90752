#pragma once
// A throwaway database per test, made from a fixture on the test program's private
// server, with a connection string and login set ready to use.

#include "AmbienteFirebird.h"
#include "Falsos.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace replicorda::test {

class BancoTeste : public ::testing::Test {
protected:
    explicit BancoTeste(const char* fixture = "camada.sql", const char* usuario = "ZAVRE");

    // The login lines for `usuario` with the harness's password.
    db::OpcoesConexao Login(const std::string& usuario = "ZAVRE") const;

    ServidorFirebird& servidor;
    std::filesystem::path arquivo;
    std::string endereco;
};

} // namespace replicorda::test
