#pragma once
// The update's restart script as the Windows tests' station folder has it: the executable
// and its first backup in `pasta`, the script, the failure mark and the proof in its Temp,
// an update to 1.0.123.65535 from a process 4242, and a 130 s wait for the proof.

#include "platform/Processos.h"

#include <filesystem>

namespace replicorda::test {

inline platform::ScriptAtualizacao ScriptNaPasta(const std::filesystem::path& pasta) {
    platform::ScriptAtualizacao dados;
    dados.executavel = pasta / "Replicorda.exe";
    dados.backup = pasta / "Replicorda_001.exe";
    dados.script = pasta / "Temp" / "AtuRepli.bat";
    dados.marcaFalha = pasta / "Temp" / "AtuRepli.falha";
    dados.prova = pasta / "Temp" / "AtuRepli.ok";
    dados.versao = "1.0.123.65535";
    dados.falha = "1.0.123.65535 4242";
    dados.esperaSegundos = 130;
    return dados;
}

} // namespace replicorda::test
