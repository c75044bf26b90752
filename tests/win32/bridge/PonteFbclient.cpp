// A fbclient.dll for the Windows tests under Wine: a Winelib library that passes each
// entry point the Windows build uses on to this machine's Linux client (libfbclient.so.2),
// so that the Windows build talks to the tests' private Linux Firebird server.
//
// Compiled with the host's compiler, not winegcc: winegcc defines _WIN32, which makes
// ibase.h declare the client's functions with the Windows calling convention, the wrong
// one for the Linux library. The wrappers use the Windows convention (ms_abi) and names of
// their own; fbclient.exportacoes exports them under the client's names.
//
// What differs between the two sides is converted here: struct tm (smaller under Windows),
// a Windows `long` (4 bytes) in the array form of a transaction start and in a variadic
// one, and the text of a login: without isc_dpb_utf8_filename the Windows client reads the
// connection string and the login's strings in the ANSI code page (Windows-1252 on the
// stations) and sends them as UTF-8, where the Linux client would take them as UTF-8 already.
// The last attachment's string and DPB, as the Windows side sent them, can be read back.
//
// Events: the Linux client delivers on a thread of its own, which Wine does not know, and a
// Windows callback run there crashes at its first Win32 call. The bridge gives the client a
// callback of its own that copies the delivery into a queue; a thread created through
// kernel32, which Wine knows, passes each one on to the Windows callback. A cancelled
// registration, or one of a detached database, gets nothing more from the queue, and the
// cancel or detach returns only once a delivery already being made to it has ended.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <ibase.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define PONTE extern "C" __attribute__((ms_abi, visibility("default")))
#define WINAPI_PONTE __attribute__((ms_abi))

// kernel32's, declared by hand (windows.h would not compile here); winegcc links them.
using InicioFio = std::uint32_t WINAPI_PONTE (*)(void*);
extern "C" WINAPI_PONTE void* CreateThread(void* atributos, std::size_t pilha, InicioFio inicio,
                                           void* argumento, std::uint32_t opcoes,
                                           std::uint32_t* id);
extern "C" WINAPI_PONTE int CloseHandle(void* handle);

namespace {

// The layouts both sides must share; a change here would corrupt every call.
static_assert(sizeof(ISC_STATUS) == 8);
static_assert(sizeof(ISC_LONG) == 4);
static_assert(sizeof(isc_db_handle) == 4 && sizeof(isc_tr_handle) == 4 &&
              sizeof(isc_stmt_handle) == 4 && sizeof(isc_blob_handle) == 4);
static_assert(sizeof(XSQLVAR) == 160);
static_assert(sizeof(XSQLDA) == 184);
static_assert(sizeof(ISC_QUAD) == 8);
static_assert(sizeof(ISC_TIMESTAMP) == 8);

// struct tm as mingw-w64 lays it out: nine ints, 36 bytes (glibc's has two more fields).
struct TmWindows {
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
static_assert(sizeof(TmWindows) == 36);
static_assert(sizeof(std::tm) == 56);

TmWindows ParaWindows(const std::tm& t) {
    return {t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday, t.tm_mon,
            t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
}

std::tm DeWindows(const TmWindows& w) {
    std::tm t{};
    t.tm_sec = w.tm_sec;
    t.tm_min = w.tm_min;
    t.tm_hour = w.tm_hour;
    t.tm_mday = w.tm_mday;
    t.tm_mon = w.tm_mon;
    t.tm_year = w.tm_year;
    t.tm_wday = w.tm_wday;
    t.tm_yday = w.tm_yday;
    t.tm_isdst = w.tm_isdst;
    return t;
}

// One database of the array form of a transaction start, as a Windows caller builds it:
// its `long` is 4 bytes, the rest of its 8-byte slot is padding.
struct TebWindows {
    isc_db_handle* banco;
    std::int32_t tamanho;
    const char* tpb;
};
static_assert(sizeof(TebWindows) == 24 && offsetof(TebWindows, tpb) == 16);

struct TebLinux {
    isc_db_handle* banco;
    long tamanho;
    const char* tpb;
};

// Windows-1252 to UTF-8 as MultiByteToWideChar does it (its five unassigned bytes map to
// the control characters of the same value).
std::string Utf8De1252(const char* texto, std::size_t tamanho) {
    static const char16_t altos[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string r;
    for (std::size_t i = 0; i < tamanho; ++i) {
        const auto byte = static_cast<unsigned char>(texto[i]);
        const char32_t c = byte >= 0x80 && byte < 0xA0 ? altos[byte - 0x80] : byte;
        if (c < 0x80) {
            r += static_cast<char>(c);
        } else if (c < 0x800) {
            r += static_cast<char>(0xC0 | (c >> 6));
            r += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            r += static_cast<char>(0xE0 | (c >> 12));
            r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            r += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return r;
}

// The DPB items that carry text in the system's character set.
bool ItemDeTexto(unsigned char tag) {
    switch (tag) {
    case isc_dpb_user_name:
    case isc_dpb_password:
    case isc_dpb_password_enc:
    case isc_dpb_sql_role_name:
    case isc_dpb_working_directory:
    case isc_dpb_trusted_auth:
    case isc_dpb_trusted_role:
    case isc_dpb_process_name:
    case isc_dpb_org_filename:
    case isc_dpb_host_name:
    case isc_dpb_os_user:
    case isc_dpb_config:
        return true;
    default:
        return false;
    }
}

// A version-1 DPB: a version byte, then items of a tag, a length byte and the bytes.
struct Item {
    unsigned char tag;
    std::string valor;
};

bool LeDpb(const char* dpb, short tamanho, std::vector<Item>& itens) {
    if (tamanho <= 0 || !dpb || dpb[0] != isc_dpb_version1)
        return false;
    for (short i = 1; i < tamanho;) {
        if (i + 2 > tamanho)
            return false;
        const auto tag = static_cast<unsigned char>(dpb[i]);
        const auto n = static_cast<unsigned char>(dpb[i + 1]);
        if (i + 2 + n > tamanho)
            return false;
        itens.push_back({tag, std::string(dpb + i + 2, n)});
        i = static_cast<short>(i + 2 + n);
    }
    return true;
}

// What the last attachment received from the Windows side, as it was sent: the tests read
// it back (ponte_ultimo_caminho, ponte_ultimo_dpb) to see which form the build chose.
struct UltimaConexao {
    std::string caminho;
    std::string dpb;
};

UltimaConexao& Ultima() {
    static UltimaConexao ultima;
    return ultima;
}

std::size_t Copia(const std::string& origem, char* destino, int tamanho) {
    if (destino && tamanho > 0)
        std::memcpy(destino, origem.data(), std::min(origem.size(), std::size_t(tamanho)));
    return origem.size();
}

// The event callback as the Windows side gives it.
using RetornoWindows = void WINAPI_PONTE (*)(void*, ISC_USHORT, const ISC_UCHAR*);

// The event registrations the Windows side holds, and the deliveries waiting for its thread.
// Never destroyed: the delivery thread may still be waiting on it while the process ends.
class Entregas {
public:
    static Entregas& DoProcesso() {
        static Entregas& entregas = *std::make_unique<Entregas>().release();
        return entregas;
    }

    // A registration about to be made on `banco`: the key the client's callback gets, or 0
    // when the delivery thread cannot be created.
    std::uintptr_t Novo(isc_db_handle banco, RetornoWindows retorno, void* argumento) {
        std::lock_guard trava(mutex_);
        if (!fio_ && !CriaFio())
            return 0;
        const std::uintptr_t chave = ++ultimaChave_;
        registros_[chave] = {banco, 0, false, retorno, argumento};
        return chave;
    }

    // The client accepted the registration under `id`, or refused it.
    void Registrado(std::uintptr_t chave, bool aceito, ISC_LONG id) {
        std::lock_guard trava(mutex_);
        auto r = registros_.find(chave);
        if (r == registros_.end())
            return;
        if (!aceito)
            registros_.erase(r);
        else {
            r->second.id = id;
            r->second.temId = true;
        }
    }

    // The client's delivery, on its own thread: copied and queued, the client's buffer is its
    // own again once this returns.
    static void AoEntregar(void* chave, ISC_USHORT tamanho, const ISC_UCHAR* dados) {
        auto& e = DoProcesso();
        std::lock_guard trava(e.mutex_);
        if (!e.registros_.count(reinterpret_cast<std::uintptr_t>(chave)))
            return; // cancelled or detached
        Pendente pendente{reinterpret_cast<std::uintptr_t>(chave), {}};
        if (dados)
            pendente.dados.assign(dados, dados + tamanho);
        e.fila_.push_back(std::move(pendente));
        e.condicao_.notify_all();
    }

    // No delivery reaches the registrations of `banco` (its registration `id` alone, when
    // given) after this returns.
    void Esquece(isc_db_handle banco, const ISC_LONG* id) {
        std::unique_lock trava(mutex_);
        std::vector<std::uintptr_t> chaves;
        for (auto r = registros_.begin(); r != registros_.end();) {
            if (r->second.banco == banco && (!id || (r->second.temId && r->second.id == *id))) {
                chaves.push_back(r->first);
                r = registros_.erase(r);
            } else {
                ++r;
            }
        }
        std::erase_if(fila_, [&](const Pendente& entrega) {
            return std::find(chaves.begin(), chaves.end(), entrega.chave) != chaves.end();
        });
        // A callback being run now ends first, unless it is the one asking.
        if (std::this_thread::get_id() == idFio_)
            return;
        condicao_.wait(trava, [&] {
            return std::find(chaves.begin(), chaves.end(), emCurso_) == chaves.end();
        });
    }

private:
    struct Registro {
        isc_db_handle banco;
        ISC_LONG id;
        bool temId;
        RetornoWindows retorno;
        void* argumento;
    };
    struct Pendente {
        std::uintptr_t chave;
        std::vector<ISC_UCHAR> dados;
    };

    bool CriaFio() {
        std::uint32_t id = 0;
        void* fio = CreateThread(nullptr, 0, &Entregas::Inicio, this, 0, &id);
        if (!fio)
            return false;
        CloseHandle(fio);
        fio_ = true;
        return true;
    }

    static std::uint32_t WINAPI_PONTE Inicio(void* entregas) {
        static_cast<Entregas*>(entregas)->Entrega();
        return 0;
    }

    // The delivery thread: each queued delivery to its Windows callback, one at a time.
    [[noreturn]] void Entrega() {
        std::unique_lock trava(mutex_);
        idFio_ = std::this_thread::get_id();
        for (;;) {
            condicao_.wait(trava, [this] { return !fila_.empty(); });
            Pendente entrega = std::move(fila_.front());
            fila_.pop_front();
            auto r = registros_.find(entrega.chave);
            if (r == registros_.end())
                continue;
            const Registro registro = r->second;
            emCurso_ = entrega.chave;
            trava.unlock();
            registro.retorno(registro.argumento, static_cast<ISC_USHORT>(entrega.dados.size()),
                             entrega.dados.empty() ? nullptr : entrega.dados.data());
            trava.lock();
            // A delivery spends its registration; until it has ended, a cancel finds the
            // registration and waits for it.
            registros_.erase(entrega.chave);
            emCurso_ = 0;
            condicao_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable condicao_;
    bool fio_ = false;
    std::thread::id idFio_;
    std::uintptr_t ultimaChave_ = 0, emCurso_ = 0;
    std::map<std::uintptr_t, Registro> registros_;
    std::deque<Pendente> fila_;
};

} // namespace

// The connection string or the DPB of the last attachment: its length, and as much of it as
// fits copied into `saida`.
PONTE int ponte_ultimo_caminho(char* saida, int tamanho) {
    return static_cast<int>(Copia(Ultima().caminho, saida, tamanho));
}

PONTE int ponte_ultimo_dpb(char* saida, int tamanho) {
    return static_cast<int>(Copia(Ultima().dpb, saida, tamanho));
}

PONTE ISC_STATUS ponte_isc_attach_database(ISC_STATUS* s, short n, const char* nome,
                                           isc_db_handle* banco, short tamanho, const char* dpb) {
    Ultima() = {
        std::string(nome, n ? static_cast<std::size_t>(n) : std::strlen(nome)),
        std::string(dpb ? dpb : "", dpb && tamanho > 0 ? static_cast<std::size_t>(tamanho) : 0)};
    std::vector<Item> itens;
    if (!LeDpb(dpb, tamanho, itens))
        return isc_attach_database(s, n, nome, banco, tamanho, dpb);
    for (const auto& item : itens)
        if (item.tag == isc_dpb_utf8_filename)
            return isc_attach_database(s, n, nome, banco, tamanho, dpb);

    std::string novo(1, static_cast<char>(isc_dpb_version1));
    for (const auto& item : itens) {
        std::string valor =
            ItemDeTexto(item.tag) ? Utf8De1252(item.valor.data(), item.valor.size()) : item.valor;
        if (valor.size() > 255)
            valor = item.valor; // cannot grow past one length byte; left as it was
        novo += static_cast<char>(item.tag);
        novo += static_cast<char>(valor.size());
        novo += valor;
    }
    novo += static_cast<char>(isc_dpb_utf8_filename);
    novo += '\0';
    const std::string caminho =
        Utf8De1252(nome, n ? static_cast<std::size_t>(n) : std::strlen(nome));
    return isc_attach_database(s, static_cast<short>(caminho.size()), caminho.c_str(), banco,
                               static_cast<short>(novo.size()), novo.data());
}

PONTE ISC_STATUS ponte_isc_detach_database(ISC_STATUS* s, isc_db_handle* banco) {
    const isc_db_handle antes = banco ? *banco : 0;
    const ISC_STATUS r = isc_detach_database(s, banco);
    // Also after a failure (a lost link): the caller may free what its callbacks use.
    if (antes)
        Entregas::DoProcesso().Esquece(antes, nullptr);
    return r;
}

PONTE ISC_STATUS ponte_isc_start_multiple(ISC_STATUS* s, isc_tr_handle* t, short n,
                                          const TebWindows* bancos) {
    std::vector<TebLinux> nativos(static_cast<std::size_t>(n > 0 ? n : 0));
    for (std::size_t i = 0; i < nativos.size(); ++i)
        nativos[i] = {bancos[i].banco, bancos[i].tamanho, bancos[i].tpb};
    return isc_start_multiple(s, t, n, nativos.data());
}

PONTE ISC_STATUS ponte_isc_start_transaction(ISC_STATUS* s, isc_tr_handle* t, short n, ...) {
    std::vector<TebLinux> nativos(static_cast<std::size_t>(n > 0 ? n : 0));
    __builtin_ms_va_list lista;
    __builtin_ms_va_start(lista, n);
    for (auto& banco : nativos) {
        banco.banco = __builtin_va_arg(lista, isc_db_handle*);
        banco.tamanho = __builtin_va_arg(lista, std::int32_t);
        banco.tpb = __builtin_va_arg(lista, const char*);
    }
    __builtin_ms_va_end(lista);
    return isc_start_multiple(s, t, n, nativos.data());
}

PONTE ISC_STATUS ponte_isc_commit_transaction(ISC_STATUS* s, isc_tr_handle* t) {
    return isc_commit_transaction(s, t);
}

PONTE ISC_STATUS ponte_isc_commit_retaining(ISC_STATUS* s, isc_tr_handle* t) {
    return isc_commit_retaining(s, t);
}

PONTE ISC_STATUS ponte_isc_rollback_transaction(ISC_STATUS* s, isc_tr_handle* t) {
    return isc_rollback_transaction(s, t);
}

PONTE ISC_STATUS ponte_isc_dsql_allocate_statement(ISC_STATUS* s, isc_db_handle* a,
                                                   isc_stmt_handle* b) {
    return isc_dsql_allocate_statement(s, a, b);
}

PONTE ISC_STATUS ponte_isc_dsql_prepare(ISC_STATUS* s, isc_tr_handle* a, isc_stmt_handle* b,
                                        unsigned short c, const ISC_SCHAR* d, unsigned short e,
                                        XSQLDA* f) {
    return isc_dsql_prepare(s, a, b, c, d, e, f);
}

PONTE ISC_STATUS ponte_isc_dsql_describe(ISC_STATUS* s, isc_stmt_handle* a, unsigned short b,
                                         XSQLDA* c) {
    return isc_dsql_describe(s, a, b, c);
}

PONTE ISC_STATUS ponte_isc_dsql_describe_bind(ISC_STATUS* s, isc_stmt_handle* a, unsigned short b,
                                              XSQLDA* c) {
    return isc_dsql_describe_bind(s, a, b, c);
}

PONTE ISC_STATUS ponte_isc_dsql_execute(ISC_STATUS* s, isc_tr_handle* a, isc_stmt_handle* b,
                                        unsigned short c, const XSQLDA* d) {
    return isc_dsql_execute(s, a, b, c, d);
}

PONTE ISC_STATUS ponte_isc_dsql_execute2(ISC_STATUS* s, isc_tr_handle* a, isc_stmt_handle* b,
                                         unsigned short c, const XSQLDA* d, const XSQLDA* e) {
    return isc_dsql_execute2(s, a, b, c, d, e);
}

PONTE ISC_STATUS ponte_isc_dsql_fetch(ISC_STATUS* s, isc_stmt_handle* a, unsigned short b,
                                      const XSQLDA* c) {
    return isc_dsql_fetch(s, a, b, c);
}

PONTE ISC_STATUS ponte_isc_dsql_free_statement(ISC_STATUS* s, isc_stmt_handle* a,
                                               unsigned short b) {
    return isc_dsql_free_statement(s, a, b);
}

PONTE ISC_STATUS ponte_isc_dsql_sql_info(ISC_STATUS* s, isc_stmt_handle* a, short b,
                                         const ISC_SCHAR* c, short d, ISC_SCHAR* e) {
    return isc_dsql_sql_info(s, a, b, c, d, e);
}

PONTE ISC_STATUS ponte_isc_create_blob2(ISC_STATUS* s, isc_db_handle* a, isc_tr_handle* b,
                                        isc_blob_handle* c, ISC_QUAD* d, short e,
                                        const ISC_SCHAR* f) {
    return isc_create_blob2(s, a, b, c, d, e, f);
}

PONTE ISC_STATUS ponte_isc_open_blob2(ISC_STATUS* s, isc_db_handle* a, isc_tr_handle* b,
                                      isc_blob_handle* c, ISC_QUAD* d, ISC_USHORT e,
                                      const ISC_UCHAR* f) {
    return isc_open_blob2(s, a, b, c, d, e, f);
}

PONTE ISC_STATUS ponte_isc_get_segment(ISC_STATUS* s, isc_blob_handle* a, unsigned short* b,
                                       unsigned short c, ISC_SCHAR* d) {
    return isc_get_segment(s, a, b, c, d);
}

PONTE ISC_STATUS ponte_isc_put_segment(ISC_STATUS* s, isc_blob_handle* a, unsigned short b,
                                       const ISC_SCHAR* c) {
    return isc_put_segment(s, a, b, c);
}

PONTE ISC_STATUS ponte_isc_close_blob(ISC_STATUS* s, isc_blob_handle* a) {
    return isc_close_blob(s, a);
}

PONTE ISC_STATUS ponte_isc_cancel_blob(ISC_STATUS* s, isc_blob_handle* a) {
    return isc_cancel_blob(s, a);
}

PONTE ISC_LONG ponte_fb_interpret(ISC_SCHAR* texto, unsigned int tamanho,
                                  const ISC_STATUS** vetor) {
    return fb_interpret(texto, tamanho, vetor);
}

PONTE ISC_LONG ponte_isc_sqlcode(const ISC_STATUS* s) {
    return isc_sqlcode(s);
}

PONTE void ponte_fb_sqlstate(char* estado, const ISC_STATUS* s) {
    fb_sqlstate(estado, s);
}

PONTE void ponte_isc_decode_sql_date(const ISC_DATE* data, TmWindows* saida) {
    std::tm t{};
    isc_decode_sql_date(data, &t);
    *saida = ParaWindows(t);
}

PONTE void ponte_isc_encode_sql_date(const TmWindows* entrada, ISC_DATE* data) {
    std::tm t = DeWindows(*entrada);
    isc_encode_sql_date(&t, data);
}

PONTE void ponte_isc_decode_timestamp(const ISC_TIMESTAMP* momento, TmWindows* saida) {
    std::tm t{};
    isc_decode_timestamp(momento, &t);
    *saida = ParaWindows(t);
}

PONTE void ponte_isc_encode_timestamp(const TmWindows* entrada, ISC_TIMESTAMP* momento) {
    std::tm t = DeWindows(*entrada);
    isc_encode_timestamp(&t, momento);
}

PONTE ISC_LONG ponte_isc_vax_integer(const ISC_SCHAR* p, short n) {
    return isc_vax_integer(p, n);
}

PONTE ISC_STATUS ponte_isc_que_events(ISC_STATUS* s, isc_db_handle* banco, ISC_LONG* id,
                                      short tamanho, const ISC_UCHAR* pedido,
                                      RetornoWindows retorno, void* argumento) {
    auto& entregas = Entregas::DoProcesso();
    const std::uintptr_t chave = entregas.Novo(banco ? *banco : 0, retorno, argumento);
    if (!chave) {
        static const char texto[] = "The fbclient.dll bridge cannot create its event thread";
        s[0] = isc_arg_gds;
        s[1] = isc_random;
        s[2] = isc_arg_string;
        s[3] = reinterpret_cast<ISC_STATUS>(texto);
        s[4] = isc_arg_end;
        return s[1];
    }
    const ISC_STATUS r = isc_que_events(s, banco, id, tamanho, pedido, &Entregas::AoEntregar,
                                        reinterpret_cast<void*>(chave));
    entregas.Registrado(chave, r == 0, r == 0 ? *id : 0);
    return r;
}

PONTE ISC_STATUS ponte_isc_cancel_events(ISC_STATUS* s, isc_db_handle* banco, ISC_LONG* id) {
    // The client clears the id it cancelled.
    const ISC_LONG cancelado = id ? *id : 0;
    const ISC_STATUS r = isc_cancel_events(s, banco, id);
    if (banco && id)
        Entregas::DoProcesso().Esquece(*banco, &cancelado);
    return r;
}

PONTE void ponte_isc_event_counts(ISC_ULONG* contagens, short tamanho, ISC_UCHAR* pedido,
                                  const ISC_UCHAR* entregue) {
    isc_event_counts(contagens, tamanho, pedido, entregue);
}
