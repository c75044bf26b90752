#pragma once
// What the service host offers the system, whatever the service manager underneath
// (systemd here, the Windows service manager in a Win32 backend): control requests,
// status reports, the system log, and installing or removing the service.

#include <filesystem>
#include <memory>
#include <string>

namespace replicorda::plataforma {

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

enum class ModoExecucao { Servico, Console };

std::unique_ptr<RegistroSistema> CriaRegistroSistema();
std::unique_ptr<InstaladorServico> CriaInstaladorServico();
std::unique_ptr<RelatorioEstado> CriaRelatorioServico();
std::unique_ptr<FonteControles> CriaFonteControles(ControladorServico& controlador,
                                                   ModoExecucao modo);
// Whether the service manager started this process.
bool SobGerenciadorServicos();

} // namespace replicorda::plataforma
