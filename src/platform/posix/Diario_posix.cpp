#include "platform/Diario.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace replicorda::platform {
namespace {

class DiarioSystemd : public Diario {
public:
    void Envia(PrioridadeDiario prioridade, std::string_view mensagem,
               const std::vector<CampoDiario>& campos) override {
        std::vector<std::string> textos;
        textos.reserve(campos.size() + 3);
        textos.push_back("MESSAGE=" + std::string(mensagem));
        textos.push_back("PRIORITY=" + std::to_string(static_cast<int>(prioridade)));
        textos.push_back("SYSLOG_IDENTIFIER=replicorda");
        for (const auto& c : campos)
            textos.push_back(c.nome + "=" + c.valor);
        std::vector<iovec> partes;
        for (auto& t : textos)
            partes.push_back({t.data(), t.size()});
        sd_journal_sendv(partes.data(), static_cast<int>(partes.size()));
    }
};

} // namespace

// The journal whatever the mode: a unit of the admin's may run the program in the foreground.
std::unique_ptr<Diario> CriaDiarioSistema(ModoExecucao) {
    // systemd sets JOURNAL_STREAM when it connects standard output or error to the journal;
    // a child whose standard error went elsewhere inherits the variable but not the stream.
    const char* fluxo = std::getenv("JOURNAL_STREAM");
    struct stat info {};
    if (!fluxo || ::fstat(STDERR_FILENO, &info) != 0 ||
        !FluxoDoDiario(fluxo, static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)))
        return nullptr;
    return std::make_unique<DiarioSystemd>();
}

} // namespace replicorda::platform
