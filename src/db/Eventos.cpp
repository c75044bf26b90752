#include "db/Eventos.h"

#include "db/Conexao.h"
#include "db/ErroBanco.h"
#include "db/detail/ApiFirebird.h"
#include "db/detail/Portas.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace replicorda::db {
namespace {

// The event parameter block for one name, as isc_event_block lays it out: the version, then
// the name's length, the name and its count (4 bytes, least significant first). Built here
// rather than by the client so that the buffers are ours (no client allocator to free them
// with, no variable argument list to pass on where the client is loaded at run time).
std::vector<ISC_UCHAR> Bloco(const std::string& nome) {
    if (nome.empty() || nome.size() > 255)
        throw ErroBanco("An event name must have 1 to 255 bytes");
    // 1: the only version of the block.
    std::vector<ISC_UCHAR> bloco{1, static_cast<ISC_UCHAR>(nome.size())};
    bloco.insert(bloco.end(), nome.begin(), nome.end());
    bloco.insert(bloco.end(), 4, 0);
    return bloco;
}

} // namespace

struct Eventos::Estado {
    Conexao conexao;
    std::function<void()> aoEvento, aoPerder;
    // What the registration asks for (with the counts last heard) and what the client
    // delivered.
    std::vector<ISC_UCHAR> pedido, entregue;
    ISC_LONG id = 0;
    bool registrada = false;
    // The client delivers once as soon as a name is registered, with the server's count so
    // far: that delivery is where counting starts, not a post.
    bool primeira = true;

    std::mutex mutex;
    std::condition_variable condicao;
    bool chegou = false;   // a delivery waits to be counted
    bool vazia = false;    // the client delivered nothing: the attachment is gone
    bool encerrar = false; // the owner is destroying this
    std::atomic<bool> perdida{false};
    std::thread fio;

    // The client's delivery, on its own thread: copy and wake the layer's thread.
    static void Entrega(void* argumento, ISC_USHORT tamanho, const ISC_UCHAR* dados) {
        auto* estado = static_cast<Estado*>(argumento);
        std::lock_guard trava(estado->mutex);
        if (tamanho == 0 || !dados)
            estado->vazia = true;
        else
            std::memcpy(estado->entregue.data(), dados,
                        std::min<std::size_t>(tamanho, estado->entregue.size()));
        estado->chegou = true;
        estado->condicao.notify_all();
    }

    void Registra(ISC_STATUS* status) {
        registrada =
            isc_que_events(status, detail::PortaConexao::Handle(conexao), &id,
                           static_cast<short>(pedido.size()), pedido.data(), Entrega, this) == 0;
    }

    void Perde() {
        perdida = true;
        aoPerder();
    }

    // The layer's thread: each delivery is counted, then the registration renewed.
    void Escuta() {
        for (;;) {
            ISC_ULONG contagem[1] = {0};
            {
                std::unique_lock trava(mutex);
                condicao.wait(trava, [this] { return chegou || encerrar; });
                if (encerrar)
                    return;
                chegou = false;
                registrada = false; // a delivered registration is spent
                if (vazia) {
                    trava.unlock();
                    Perde();
                    return;
                }
                // The difference from the counts last heard; the new counts are asked for
                // by the next registration, so posts in between make it deliver at once.
                isc_event_counts(contagem, static_cast<short>(pedido.size()), pedido.data(),
                                 entregue.data());
            }
            ISC_STATUS_ARRAY status;
            Registra(status);
            if (!registrada) {
                Perde();
                return;
            }
            if (contagem[0] > 0 && !primeira)
                aoEvento();
            primeira = false;
        }
    }
};

Eventos::Eventos(const std::string& texto, const OpcoesConexao& opcoes, const std::string& nome,
                 std::function<void()> aoEvento, std::function<void()> aoPerder)
    : estado_(std::make_unique<Estado>()) {
    auto& e = *estado_;
    e.aoEvento = std::move(aoEvento);
    e.aoPerder = std::move(aoPerder);
    e.pedido = Bloco(nome);
    e.entregue = e.pedido;
    e.conexao.DefineTexto(texto);
    e.conexao.DefineOpcoes(opcoes);
    e.conexao.Abre();
    ISC_STATUS_ARRAY status;
    e.Registra(status);
    if (!e.registrada)
        throw ErroBanco(status);
    e.fio = std::thread([&e] { e.Escuta(); });
}

Eventos::~Eventos() {
    auto& e = *estado_;
    {
        std::lock_guard trava(e.mutex);
        e.encerrar = true;
    }
    e.condicao.notify_all();
    if (e.fio.joinable())
        e.fio.join();
    if (e.registrada) {
        ISC_STATUS_ARRAY status;
        isc_cancel_events(status, detail::PortaConexao::Handle(e.conexao), &e.id);
    }
    e.conexao.ForcaFecha();
}

bool Eventos::Perdida() const {
    return estado_->perdida;
}

} // namespace replicorda::db
