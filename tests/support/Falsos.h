#pragma once
// Stand-ins for the platform services in tests: a clock that never sleeps and a machine
// whose name and executable path the test chooses.

#include "platform/Maquina.h"
#include "platform/Processos.h"
#include "platform/RecursoVersao.h"
#include "platform/Relogio.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace replicorda::test {

class RelogioFalso : public platform::Relogio {
public:
    platform::DataHora agora{2019, 3, 15, 9, 5, 7, 0};
    // Every wait asked for, in order (the time does not move).
    std::vector<std::uint32_t> esperas;
    // How often Agora() was asked; `depoisDe` changes the time after that many reads.
    mutable int leituras = 0;
    std::optional<std::pair<int, platform::DataHora>> depoisDe;

    platform::DataHora Agora() const override {
        ++leituras;
        if (depoisDe && leituras > depoisDe->first)
            return depoisDe->second;
        return agora;
    }
    // Runs during each wait, as if time passed: tests post control requests here.
    std::function<void(std::uint32_t)> aoAguardar;

    void Aguarda(std::uint32_t milissegundos) override {
        esperas.push_back(milissegundos);
        if (aoAguardar)
            aoAguardar(milissegundos);
    }

    // The waits that an announcement cut short (given before or while they ran), as asked
    // for; each is in `esperas` too.
    std::vector<std::uint32_t> cortadas;

    bool AguardaOuAviso(std::uint32_t milissegundos, const platform::Aviso& aviso) override {
        Aguarda(milissegundos);
        if (!aviso.Dado())
            return false;
        cortadas.push_back(milissegundos);
        return true;
    }

    // During a wait for two signals, the second (a wake-up), so that a test can wait on the
    // real clock for another process to give it.
    const platform::Aviso* outroAviso = nullptr;

    bool AguardaOuAvisos(std::uint32_t milissegundos, const platform::Aviso& um,
                         const platform::Aviso& outro) override {
        outroAviso = &outro;
        Aguarda(milissegundos);
        outroAviso = nullptr;
        if (!um.Dado() && !outro.Dado())
            return false;
        cortadas.push_back(milissegundos);
        return true;
    }

    std::string separadorHora = ":";
    std::string SeparadorHora() const override { return separadorHora; }
};

class MaquinaFalsa : public platform::Maquina {
public:
    std::optional<std::string> nome = std::string("caixa01");
    std::filesystem::path executavel;

    std::optional<std::string> NomeComputador() const override { return nome; }
    std::filesystem::path CaminhoExecutavel() const override { return executavel; }
};

// Records the processes it is asked to start; ending the process throws
// ProcessoEncerrado instead, so that a test sees it and goes on.
struct ProcessoEncerrado {
    int codigo;
};
struct ProcessoReiniciado {};

class ProcessosFalsos : public platform::Processos {
public:
    std::vector<std::string> linhas;
    bool cria = true;

    std::vector<std::filesystem::path> pastas;

    bool CriaProcesso(const std::string& linha, const std::filesystem::path& pasta) override {
        linhas.push_back(linha);
        pastas.push_back(pasta);
        return cria;
    }
    [[noreturn]] void Encerra(int codigo) override { throw ProcessoEncerrado{codigo}; }
    // What MemoriaResidente answers; a restart throws ProcessoReiniciado.
    std::int64_t memoria = 0;
    std::int64_t MemoriaResidente() override { return memoria; }
    [[noreturn]] void Reinicia() override { throw ProcessoReiniciado{}; }
};

// A fresh empty folder, removed with everything in it at the end of the test.
class PastaTemporaria {
public:
    PastaTemporaria();
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;
    const std::filesystem::path& Caminho() const { return caminho_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return caminho_ / p; }

private:
    std::filesystem::path caminho_;
};

// This machine's station name: its host name with "a".."z" in upper case.
std::string NomeEstacaoDestaMaquina();

// Whether the tests run under Wine (scripts/wine-run.sh says so), whose profile functions
// differ from Windows' in a few cases.
bool SobWine();

// Reads a whole file as bytes ("" when it does not exist).
std::string LeBytes(const std::filesystem::path& caminho);
void GravaBytes(const std::filesystem::path& caminho, const std::string& bytes);

// A real executable carrying `versao` as its file version: the bytes of `amostra` (a
// program built with the version 1.0.123.65535) with the numbers of its fixed file
// information replaced. Throws when the sample carries no such information.
std::string ExecutavelComVersao(const std::filesystem::path& amostra,
                                const platform::NumerosVersao& versao);

} // namespace replicorda::test
