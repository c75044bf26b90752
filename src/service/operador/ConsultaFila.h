#pragma once
// Read-only looks at the databases for the operator's commands: the same SYSEMP.DAT and
// vault password as a cycle, a read-only transaction, no session registration and no
// write of any kind (not even the station INI file's write-back).

#include "service/Configuracao.h"
#include "service/EnderecoBanco.h"
#include "service/estado/AvaliacaoEstado.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace replicorda {

// The register's entries pending on the server now, and the first in queue order. The
// register and branch are the station's row of PARAMETROSECF on the PDV database.
PendenciaAoVivo PendenciaDoCaixa(const std::filesystem::path& pasta, const std::string& estacao,
                                 const Configuracao& configuracao);

// One register's part of the queue.
struct FilaDoCaixa {
    std::int32_t filial = 0, caixa = 0;
    int pendentes = 0;
    std::optional<platform::DataHora> maisAntiga;
    // Pending entries by table (EXP_TABELA, trailing blanks cut; "" for a null).
    std::map<std::string, int> tipos;
};

// Every register with pending entries, the one with the oldest entry first.
std::vector<FilaDoCaixa> RelatorioFila(const std::filesystem::path& pasta,
                                       const Configuracao& configuracao);

std::string TextoRelatorioFila(const std::vector<FilaDoCaixa>& fila);
std::string JsonRelatorioFila(const std::vector<FilaDoCaixa>& fila);

// "2026-01-01 08:00:00.0000" and the like, as the server casts a date, a time or a
// timestamp to text, into one date and time (the date first, the time last).
std::optional<platform::DataHora> DataHoraDoServidor(const std::string& data,
                                                     const std::string& hora);

} // namespace replicorda
