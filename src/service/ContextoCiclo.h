#pragma once
// What the routines outside the service object work on, handed to them as their first
// argument: the database objects, the batch's statement cache, the logs, the status
// record's collector, the machine, the process launcher and the settings, and the values
// the cycle keeps between its steps. The service object owns the one context and every
// part of it; replication (NovoSQL), self-update (Rotinas) and the dry run depend on this
// header, not on the service, and no routine reaches the service any other way.

#include "platform/Maquina.h"
#include "platform/Processos.h"
#include "service/CacheCiclo.h"
#include "service/Configuracao.h"
#include "service/Logs.h"
#include "service/ModuloDados.h"
#include "service/atualizacao/ResultadoAtualizacao.h"
#include "service/estado/EstadoCiclo.h"

#include <cstdint>
#include <functional>
#include <string>

namespace replicorda {

// The values the cycle keeps between its steps and from one cycle to the next.
struct CamposCiclo {
    // The computer's name in upper case: the station INI file's name and the station's row.
    std::string Estacao;
    std::int32_t Caixa = 0;
    std::int32_t Filial = 0;
    std::string NroSerie;
    std::string SenhaServidor;
    std::string VersaoExe;
    std::string VersaoCurta;
    bool ProdutosAlterados = false;
    // Pause at the end of every cycle, in seconds, from the station INI file.
    std::int32_t SegundosPausa = 5;
};

// What the self-update remembers while this process lives.
struct MemoriaAtualizacao {
    // The stored build last refused, by its version and stored length: logged once and not
    // downloaded again while this process lives; a changed row is checked again.
    std::string VersaoRecusada;
    std::int64_t TamanhoRecusado = -1;
    // The outcome of the last update check.
    ResultadoAtualizacao UltimaAtualizacao;
};

struct ContextoCiclo {
    ModuloDados& dados;
    // The upserts the current batch reuses.
    CacheCiclo& cache;
    const Logs& logs;
    // What the current cycle did so far, for the status record.
    ColetorCiclo& coletor;
    const platform::Maquina& maquina;
    platform::Processos& processos;
    const Configuracao& configuracao;
    // Run by the service manager: the restart script starts the service again.
    bool sobGerenciador = false;
    // Writes the status record of the cycle that ends now (the self-update's last word
    // before the process ends).
    std::function<void(ResultadoCiclo)> gravaStatus;
    CamposCiclo& campos;
    MemoriaAtualizacao& atualizacao;
    // Set by the change routines when an entry failed on a PDV row that another transaction
    // (a till) holds locked; the batch clears it before each entry.
    bool conflitoDeBloqueio = false;
};

} // namespace replicorda
