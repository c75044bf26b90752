// Program entry: creates the one service object and runs it.

#include "Principal.h"
#include "Rotinas.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>

namespace {

std::atomic<bool> pararPedido{false};

void PedeParada(int) {
    pararPedido = true;
}

void MostraAjuda(std::ostream& saida) {
    saida << "Usage: replicorda [--console | --version | --help]\n"
             "\n"
             "Replicorda keeps this station's PDV database in step with the server database.\n"
             "\n"
             "  --console   run the service in the foreground until Ctrl+C or SIGTERM; the\n"
             "              stop takes effect at the end of the current pass (after its pause)\n"
             "  --version   print the executable's version (major.minor.release.build)\n"
             "  --help      print this text\n"
             "\n"
             "Settings, logs and update files live in the executable's own folder:\n"
             "  <STATION>.ini   section [Replicorda]: start delay, pause, activity log switch\n"
             "  log/<month>/Replicorda/{Atividade,Erros}/dd-mm-yyyy.txt\n";
}

replicorda::TTavReplicorda::Plataforma PlataformaSistema() {
    return {replicorda::plataforma::CriaMaquinaSistema(),
            replicorda::plataforma::CriaRelogioSistema()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        MostraAjuda(std::cerr);
        return 2;
    }
    std::string_view opcao = argv[1];
    try {
        if (opcao == "--help" || opcao == "-h") {
            MostraAjuda(std::cout);
            return 0;
        }
        if (opcao == "--version") {
            auto maquina = replicorda::plataforma::CriaMaquinaSistema();
            std::cout << replicorda::VersaoArquivo(maquina->CaminhoExecutavel()) << "\n";
            return 0;
        }
        if (opcao == "--console") {
            std::signal(SIGINT, PedeParada);
            std::signal(SIGTERM, PedeParada);
            replicorda::TTavReplicorda servico(PlataformaSistema(), replicorda::LeConfiguracao());
            std::cout << "Replicorda running in the foreground; Ctrl+C stops it after the "
                         "current pass."
                      << std::endl;
            servico.LacoPrincipal(pararPedido);
            std::cout << "Replicorda stopped." << std::endl;
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "replicorda: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "replicorda: unknown option '" << opcao << "'\n\n";
    MostraAjuda(std::cerr);
    return 2;
}
