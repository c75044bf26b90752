#pragma once
// The operator's commands that read, never write: the station's status (--status, with
// --live the server's queue too) and the head office's queue report (--queue-report).
// Each prints to `saida` and returns the process exit code.

#include "platform/Maquina.h"
#include "platform/Relogio.h"
#include "service/Configuracao.h"

#include <ostream>
#include <string>

namespace replicorda {

// Exit codes of the monitoring-plugin convention: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
int ComandoStatus(const platform::Maquina& maquina, const platform::Relogio& relogio,
                  const Configuracao& configuracao, bool json, bool aoVivo, std::ostream& saida);

// The check could not be made (an invalid setting, an unknown option): UNKNOWN, as JSON
// with --json, with `texto` as its problem. Returns 3.
int StatusDesconhecido(const std::string& texto, bool json, std::ostream& saida);

// The queue report could not be made: `texto` on `erro` and, with --json, {"error": texto}
// on `saida`. Returns 1.
int FalhaRelatorioFila(const std::string& texto, bool json, std::ostream& saida,
                       std::ostream& erro);

// 0 when the report was printed, 1 when the server could not be read (the reason goes to
// `erro`, and with --json also to `saida` as {"error": ...}).
int ComandoRelatorioFila(const platform::Maquina& maquina, const Configuracao& configuracao,
                         bool json, std::ostream& saida, std::ostream& erro);

} // namespace replicorda
