/*
 * Carries out the install and uninstall switches and hosts the service's execute handler, reaching
 * the system through the interfaces passed in. ExecutaComutadores turns the installer's result or
 * exception into messages and an exit code. ExecutaServico brackets the handler with status
 * reports: start pending, running, and stopped once the worker thread has ended. RelatorioConsole
 * is one receiver of such reports, printing some and dropping the rest.
 */
#include "platform/HospedeServico.h"

#include <exception>
#include <thread>

namespace replicorda::platform {

int ExecutaComutadores(const Comutadores& comutadores, InstaladorServico& instalador,
                       const AtributosServico& atributos, std::ostream& saida, std::ostream& erro) {
    const bool instalar = comutadores.instalar;
    try {
        if (instalar)
            instalador.Instala(atributos);
        else
            instalador.Desinstala(atributos.nome);
    } catch (const std::exception& e) {
        erro << "Service \"" << atributos.nomeExibicao << "\" failed to "
             << (instalar ? "install" : "uninstall") << " with error: \"" << e.what() << "\""
             << std::endl;
        return 1;
    }
    // Reached only after a success, and written to the error stream even under the silent switch,
    // which governs just the message below.
    if (auto observacao = instalador.Observacao(); !observacao.empty())
        erro << observacao << std::endl;
    if (!comutadores.silencioso)
        saida << (instalar ? "Service installed successfully" : "Service uninstalled successfully")
              << std::endl;
    return 0;
}

int ExecutaServico(ControladorServico& controlador, RegistroSistema& registro,
                   const std::string& origem, const std::function<void()>& executa) {
    controlador.Informa(EstadoServico::InicioPendente);
    bool falhou = false;
    std::thread trabalhador([&] {
        controlador.Informa(EstadoServico::InicioPendente);
        controlador.Informa(EstadoServico::Executando);
        // An exception leaving a thread's function ends the process through std::terminate, so
        // both handlers are needed to turn it into a log entry and exit code 1.
        try {
            executa();
        } catch (const std::exception& e) {
            registro.Erro(origem, std::string("Service failed on execute: ") + e.what());
            falhou = true;
        } catch (...) {
            registro.Erro(origem, "Service failed on execute: unknown failure");
            falhou = true;
        }
        // After a failure the worker just ends: a waiting pause must not hold it.
        if (!falhou)
            controlador.TrataPedidos();
    });
    // The worker writes falhou, a plain bool, so it may be read only after this join, which also
    // keeps the stopped report behind the worker's own.
    trabalhador.join();
    controlador.Informa(EstadoServico::Parado);
    return falhou ? 1 : 0;
}

void RelatorioConsole::Informa(EstadoServico estado) {
    switch (estado) {
    case EstadoServico::Executando:
    case EstadoServico::ParadaPendente:
    case EstadoServico::Pausado:
    case EstadoServico::Parado:
        saida_ << "Replicorda: " << NomeEstado(estado) << std::endl;
        break;
    default:
        break;
    }
}

} // namespace replicorda::platform
