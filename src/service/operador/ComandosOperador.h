#pragma once
// The operator's commands that read, never write: the station's status (--status, with
// --live the server's queue too, with --prometheus as metrics) and the head office's queue
// report (--queue-report).
// Each prints to `saida` and returns the process exit code.

#include "platform/Maquina.h"
#include "platform/Relogio.h"
#include "service/Configuracao.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace replicorda {

// Exit codes of the monitoring-plugin convention: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
int ComandoStatus(const platform::Maquina& maquina, const platform::Relogio& relogio,
                  const Configuracao& configuracao, bool json, bool aoVivo, std::ostream& saida);

// The same check as Prometheus metrics (MetricasPrometheus.h), with the same exit code;
// `agoraUnix` is the system clock's Unix time, for the record's times.
int ComandoStatusPrometheus(const platform::Maquina& maquina, const platform::Relogio& relogio,
                            const Configuracao& configuracao, bool aoVivo, std::int64_t agoraUnix,
                            std::ostream& saida);

// The check could not be made (an invalid setting, an unknown option): UNKNOWN, as JSON
// with --json, with `texto` as its problem. Returns 3.
int StatusDesconhecido(const std::string& texto, bool json, std::ostream& saida);

// The same as Prometheus metrics ("replicorda_status_up 0", the check UNKNOWN) on
// `saida`, and `texto` on `erro`. Returns 3.
int StatusDesconhecidoPrometheus(const std::string& texto, std::ostream& saida, std::ostream& erro);

// The queue report could not be made: `texto` on `erro` and, with --json, {"error": texto}
// on `saida`. Returns 1.
int FalhaRelatorioFila(const std::string& texto, bool json, std::ostream& saida,
                       std::ostream& erro);

// 0 when the report was printed, 1 when the server could not be read (the reason goes to
// `erro`, and with --json also to `saida` as {"error": ...}).
int ComandoRelatorioFila(const platform::Maquina& maquina, const Configuracao& configuracao,
                         bool json, std::ostream& saida, std::ostream& erro);

// The same report as one HTML page (RelatorioHtml.h) written atomically to `arquivo`,
// readable by every user; one line on `saida` says so. 0, or 1 as above (the file is then
// left as it was).
int ComandoRelatorioFilaHtml(const platform::Maquina& maquina, const platform::Relogio& relogio,
                             const Configuracao& configuracao, const std::filesystem::path& arquivo,
                             std::ostream& saida, std::ostream& erro);

} // namespace replicorda
