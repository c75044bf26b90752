#pragma once
// Station name, version texts and the self-update routines. The self-update works on the
// context it is given: its logs, collector, machine, process launcher, the server query
// QGenServidor and what it remembers of refused builds.

#include "platform/Maquina.h"
#include "platform/RecursoVersao.h"
#include "service/atualizacao/ResultadoAtualizacao.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace replicorda {

struct ContextoCiclo;

// The station name used when the computer's name cannot be had.
inline constexpr const char* NomeComputadorIndisponivel =
    "Não foi possível obter o nome deste computador...";

// The computer's name with "a".."z" in upper case; every other character as it is.
std::string PegaNomeComputador(const platform::Maquina& maquina);

// Puts `preenchimento` in front of `texto` while it is shorter than `largura` characters.
std::string CompletaEsquerda(std::string texto, int largura, std::string_view preenchimento);

platform::NumerosVersao PegaVersaoArquivo(const std::filesystem::path& arquivo);

// "major.minor.release.build", release padded to 2 digits and build to 4 ("2.9.00.0001").
std::string VersaoArquivo(const std::filesystem::path& arquivo);
std::string TextoVersao(const platform::NumerosVersao& numeros);

// Everything before the second "." of a version text ("2.9.00.0001" gives "2.9").
std::string PrefixoVersao(std::string_view versao);

// Self-update.
// The characters "0".."9" of a text, in order.
std::string SoNumeros(std::string_view texto);
// A version text as one number: its digits joined, as a signed 32-bit integer; 0 when
// there are none or they do not fit.
std::int32_t NumeroVersao(std::string_view versao);
// The first free backup name beside the executable: Replicorda_001, Replicorda_002, ...
// (with ".exe" when the running executable has that ending).
std::filesystem::path ProximoNomeBackup(const ContextoCiclo& contexto);
// Starts "file parameters" as a process of its own, in the file's folder; whether it was
// created.
bool ExecutaComando(ContextoCiclo& contexto, const std::string& arquivo,
                    const std::string& parametros);
// Installs a newer signed executable stored on the server and ends the process, or
// returns what it found when it installs nothing (a refusal is logged once).
ResultadoAtualizacao VerificaAtualizacao(ContextoCiclo& contexto);
// The four numbers of a version text laid out as "major.minor.release.build" (decimal
// digits only, each number within 16 bits); nothing for any other text.
std::optional<platform::NumerosVersao> CamposVersao(std::string_view versao);
// At the end of a cycle that reached both databases: while the restart script of an update
// waits (it lies in Temp), leaves it the proof that this build works.
void ProvaCicloCompleto(ContextoCiclo& contexto);
// At start-up: when the restart script of an update put this build back because the new
// one did not start, logs which version failed and refuses it for this process's life.
void RelataAtualizacaoNaoIniciada(ContextoCiclo& contexto);

} // namespace replicorda
