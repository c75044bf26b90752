#include "platform/ControladorServico.h"
#include "platform/Servico.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

// The signal source gives back everything it took, also when it cannot be made: a lowered
// descriptor limit makes its signalfd or its eventfd fail, as a process short of
// descriptors would.

namespace replicorda::platform {
namespace {

class RelatorioMudo : public RelatorioEstado {
public:
    void Informa(EstadoServico) override {}
};

// The first `quantos` descriptor numbers not in use.
std::vector<int> Livres(std::size_t quantos) {
    std::vector<int> livres;
    for (int fd = 0; livres.size() < quantos; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            livres.push_back(fd);
    return livres;
}

std::vector<bool> Bloqueados() {
    sigset_t mascara;
    pthread_sigmask(SIG_SETMASK, nullptr, &mascara);
    std::vector<bool> bloqueados;
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP})
        bloqueados.push_back(sigismember(&mascara, s) == 1);
    return bloqueados;
}

// Lowers the soft descriptor limit for its lifetime.
class LimiteDescritores {
public:
    explicit LimiteDescritores(rlim_t limite) {
        ::getrlimit(RLIMIT_NOFILE, &anterior_);
        rlimit novo = anterior_;
        novo.rlim_cur = limite;
        if (::setrlimit(RLIMIT_NOFILE, &novo) != 0)
            throw std::runtime_error("cannot lower the descriptor limit");
    }
    ~LimiteDescritores() { ::setrlimit(RLIMIT_NOFILE, &anterior_); }
    LimiteDescritores(const LimiteDescritores&) = delete;
    LimiteDescritores& operator=(const LimiteDescritores&) = delete;

private:
    rlimit anterior_{};
};

TEST(FonteSinaisTest, DevolveDescritoresEMascaraAteQuandoFalhaAoSerCriada) {
    RelatorioMudo relatorio;
    ControladorServico controlador(relatorio);
    const auto livres = Livres(2);
    const auto bloqueadosAntes = Bloqueados();
    struct {
        const char* nome;
        // The descriptor limit while the source is made; 0: the process's own.
        rlim_t limite;
        bool falha;
    } casos[] = {
        {"semLimite", 0, false},
        // No room for the signalfd.
        {"semDescritorParaOsSinais", static_cast<rlim_t>(livres[0]), true},
        // The signalfd made, no room for the eventfd.
        {"semDescritorParaOFim", static_cast<rlim_t>(livres[1]), true},
    };
    for (const auto& c : casos) {
        std::string falha;
        try {
            std::optional<LimiteDescritores> limite;
            if (c.limite > 0)
                limite.emplace(c.limite);
            auto fonte = CriaFonteControles(controlador, ModoExecucao::Console);
            if (!c.falha) {
                EXPECT_TRUE(Bloqueados()[0]) << c.nome << ": SIGTERM is read, not delivered";
            }
        } catch (const std::runtime_error& e) {
            falha = e.what();
        }
        EXPECT_EQ(!falha.empty(), c.falha) << c.nome << ": " << falha;
        if (c.falha) {
            EXPECT_EQ(falha.rfind("Cannot receive signals: ", 0), 0u) << c.nome << ": " << falha;
        }
        EXPECT_EQ(Livres(2), livres) << c.nome << ": a descriptor was left open";
        EXPECT_EQ(Bloqueados(), bloqueadosAntes) << c.nome << ": the signal mask was not restored";
    }
}

} // namespace
} // namespace replicorda::platform
