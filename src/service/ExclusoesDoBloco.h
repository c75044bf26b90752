#pragma once
// The queue deletions of one commit block, sent to the server together when the block
// ends instead of one round trip per entry. Each applied entry is held with its keys; Envia
// deletes them all in TRServidor (nothing is committed) with one EXECUTE BLOCK whose keys
// are integer literals taken from the server's own queue rows. When the server refuses one
// deletion, the whole statement is undone and the failing one is known by a context
// variable of the transaction that the statement sets before each deletion (it survives
// the undo): that entry fails with the server's own text (without the block's position
// line), and the entries before and after it are sent again. When even that cannot be
// learnt (the connection is lost, the text cannot be prepared), the entries are deleted
// one by one as ApagaExporta does. Then every entry's outcome is logged exactly as
// ApagaExporta logs it, in the stretch of the held log lines reserved for it, and closed
// in the collector: a refused deletion leaves the entry queued and counted as failed.

#include "service/ContextoCiclo.h"
#include "service/LinhasRetidas.h"
#include "service/NovoSQL.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace replicorda {

class ExclusoesDoBloco {
public:
    // `linhas`: where the batch holds its log lines (nothing: outcomes are written at once).
    ExclusoesDoBloco(ContextoCiclo& contexto, LinhasRetidas* linhas)
        : contexto_(contexto), linhas_(linhas) {}

    // An applied entry whose deletion waits for the block's end; the texts of its keys as
    // the queue row gives them (for its activity line). Reserves its place among the held
    // lines.
    void Acrescenta(const EntradaExportacao& entrada, std::string codigoText,
                    std::string filialText, std::string caixaText);

    // Deletes the held entries, logs and closes each; holds none afterwards. Failures of
    // the deletions are the entries'; a failure to log propagates.
    void Envia();

    std::size_t Quantas() const { return pendentes_.size(); }

    // The EXECUTE BLOCK that deletes entries [inicio, fim) and marks the position of each
    // under the send `envio` before it (each line ended by CR LF).
    static std::string TextoDoBloco(const std::vector<EntradaExportacao>& entradas,
                                    std::size_t inicio, std::size_t fim, int envio);
    // A refusal's text as ApagaExporta's deletion alone gets it: without the last line
    // that names the position in the block.
    static std::string SemPosicaoNoBloco(const std::string& texto);

private:
    struct Pendente {
        EntradaExportacao entrada;
        std::string codigo, filial, caixa;
        std::size_t trecho = 0;
        std::optional<std::string> erro;
    };

    void Juntas(std::size_t inicio, std::size_t fim);
    void UmaAUma(std::size_t inicio, std::size_t fim);
    // The position the last failed block reached, when it is one of this send's.
    std::optional<std::size_t> PosicaoDaFalha();

    ContextoCiclo& contexto_;
    LinhasRetidas* linhas_;
    std::vector<Pendente> pendentes_;
    std::vector<EntradaExportacao> chaves_;
    int envios_ = 0;
};

} // namespace replicorda
