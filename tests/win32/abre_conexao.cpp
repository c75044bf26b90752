// Opens a connection to the database named on the command line and prints why it failed:
// run from a folder of its own, it shows which fbclient.dll the Windows build loads.

#include "db/Conexao.h"
#include "db/ErroBanco.h"

#include <iostream>

int main(int argc, char** argv) {
    replicorda::db::Conexao conexao;
    conexao.DefineTexto(argc > 1 ? argv[1] : "127.0.0.1/3050:x");
    conexao.DefineOpcoes({.usuario = "SYSDBA"});
    try {
        conexao.Abre();
        std::cout << "opened" << std::endl;
        return 0;
    } catch (const replicorda::db::ErroBanco& e) {
        std::cout << e.SqlCode() << " " << e.what() << std::endl;
        return 1;
    }
}
