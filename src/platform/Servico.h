#pragma once
// What the service host offers the system, whatever the service manager underneath
// (systemd here, the Windows service manager in a Win32 backend): control requests,
// status reports, the system log, and installing or removing the service.

#include "platform/ModoExecucao.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace replicorda::platform {

enum class Controle { Parar, Desligar, Pausar, Continuar, Interrogar };

enum class EstadoServico {
    Parado,
    InicioPendente,
    ParadaPendente,
    Executando,
    ContinuacaoPendente,
    PausaPendente,
    Pausado
};

const char* NomeEstado(EstadoServico estado);

// Where status reports go (the service manager, or the console).
class RelatorioEstado {
public:
    virtual ~RelatorioEstado() = default;
    virtual void Informa(EstadoServico estado) = 0;
};

// The system log (syslog, the Windows event log).
class RegistroSistema {
public:
    virtual ~RegistroSistema() = default;
    virtual void Erro(const std::string& origem, const std::string& texto) = 0;
};

struct AtributosServico {
    std::string nome;         // the unit or service name
    std::string nomeExibicao; // "Replicordação de Dados Vendaro"
    std::filesystem::path executavel;
    std::string dependencia; // the local Firebird server's unit or service
};

// Creates and removes the service in the service manager. Each throws a failure whose
// text is the system's own ("The specified service already exists.", ...).
class InstaladorServico {
public:
    virtual ~InstaladorServico() = default;
    virtual void Instala(const AtributosServico& atributos) = 0;
    virtual void Desinstala(const std::string& nome) = 0;
    // What the person installing should still know after a success ("" when nothing).
    virtual std::string Observacao() const { return ""; }
};

class ControladorServico;

// Delivers the service manager's control requests to a controller for as long as it
// lives. Create it before any other thread. In the console, Ctrl+C (and a termination
// request) is a stop.
class FonteControles {
public:
    virtual ~FonteControles() = default;
};

std::unique_ptr<RegistroSistema> CriaRegistroSistema();
std::unique_ptr<InstaladorServico> CriaInstaladorServico();
std::unique_ptr<RelatorioEstado> CriaRelatorioServico();
std::unique_ptr<FonteControles> CriaFonteControles(ControladorServico& controlador,
                                                   ModoExecucao modo);
// Whether the service manager started this process.
bool SobGerenciadorServicos();

// The names the service manager knows: the system's service and the local Firebird
// server it depends on.
struct NomesServico {
    const char* servico;
    const char* dependencia;
};
NomesServico NomesSistema();
// How the service manager sends the control requests, for the help text.
const char* AjudaGerenciador();

// Connects the process to the service manager as the host of its one service, runs
// `servico` as that service and returns its exit code. A process that the service manager
// did not start runs `iniciadoAMao` instead, with the system's text for why (empty when
// the system gives none).
int DespachaServico(const std::function<int()>& servico,
                    const std::function<int(const std::string&)>& iniciadoAMao);

// Tells the person who ran /install or /uninstall how it went (a message box on Windows,
// the console elsewhere). Never called in the service's own process.
void MostraMensagem(const std::string& texto, bool falha);

} // namespace replicorda::platform
