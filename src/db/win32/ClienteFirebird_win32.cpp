// The Firebird client on Windows is fbclient.dll, installed beside the executable or in
// the registered Firebird installation, and looked for nowhere else. It is loaded when
// first needed, so that the service runs, and logs why its cycles fail, on a station where
// it is missing; each entry point that the database layer uses is passed on to the DLL's
// own.

#include "platform/Maquina.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <filesystem>
#include <ibase.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

using replicorda::platform::win32::TextoErro;
using replicorda::platform::win32::Utf8;

class ClienteFirebird {
public:
    static ClienteFirebird& DoProcesso() {
        static ClienteFirebird cliente;
        return cliente;
    }

    // The DLL's entry point, or null when the DLL cannot be loaded (tried again at the next
    // call, so that a client installed later is found without a restart).
    template <typename F> F* Funcao(const char* nome) {
        std::lock_guard trava(mutex_);
        if (!modulo_ && !Carrega())
            return nullptr;
        FARPROC p = ::GetProcAddress(modulo_, nome);
        if (!p) {
            falha_ = std::string("The Firebird client ") + Utf8(caminho_.wstring()) +
                     " has no entry point " + nome;
            return nullptr;
        }
        return reinterpret_cast<F*>(reinterpret_cast<void*>(p));
    }

    std::string Falha() {
        std::lock_guard trava(mutex_);
        return falha_;
    }

private:
    ClienteFirebird() = default;
    ~ClienteFirebird() = default; // the DLL stays loaded until the process ends

    bool Carrega() {
        // No DLL of this process comes from the working directory or PATH, where anyone
        // could have put one of their own.
        ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        std::filesystem::path beside;
        try {
            beside = replicorda::platform::CriaMaquinaSistema()->CaminhoExecutavel().parent_path() /
                     L"fbclient.dll";
        } catch (const std::exception& e) {
            falha_ = std::string("Cannot load the Firebird client fbclient.dll: ") + e.what();
            return false;
        }
        // Beside the executable first, then in the registered Firebird installation. A
        // client found there that does not load (another architecture, a missing
        // dependency) is the station's fault to report, not a reason to take some other one.
        if (Tenta(beside))
            return modulo_ != nullptr;
        const auto instalacao = PastaFirebird();
        if (!instalacao.empty() && Tenta(instalacao / L"fbclient.dll"))
            return modulo_ != nullptr;
        falha_ = "Cannot load the Firebird client fbclient.dll (not beside the executable, " +
                 Utf8(beside.wstring()) +
                 (instalacao.empty() ? std::string(", and no Firebird installation is registered)")
                                     : ", nor in the Firebird installation, " +
                                           Utf8((instalacao / L"fbclient.dll").wstring()) + ")");
        return false;
    }

    // Whether `arquivo` exists; when it does, loads it, its own dependencies from its folder.
    bool Tenta(const std::filesystem::path& arquivo) {
        const DWORD atributos = ::GetFileAttributesW(arquivo.c_str());
        if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        caminho_ = arquivo;
        modulo_ =
            ::LoadLibraryExW(arquivo.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (!modulo_)
            falha_ = "Cannot load the Firebird client " + Utf8(arquivo.wstring()) + ": " +
                     TextoErro(::GetLastError());
        return true;
    }

    // The folder of the Firebird server installed on this computer, as its installer
    // registers it ("" when none is).
    static std::filesystem::path PastaFirebird() {
        wchar_t pasta[MAX_PATH + 1] = {};
        DWORD tamanho = sizeof pasta - sizeof(wchar_t);
        if (::RegGetValueW(
                HKEY_LOCAL_MACHINE, L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                L"DefaultInstance", RRF_RT_REG_SZ, nullptr, pasta, &tamanho) != ERROR_SUCCESS ||
            !pasta[0])
            return {};
        return std::filesystem::path(pasta);
    }

    std::mutex mutex_;
    HMODULE modulo_ = nullptr;
    std::filesystem::path caminho_;
    std::string falha_;
};

// The status of a call that could not reach the client: "unavailable", and the text of
// why from fb_interpret.
ISC_STATUS SemCliente(ISC_STATUS* status) {
    status[0] = isc_arg_gds;
    status[1] = isc_unavailable;
    status[2] = isc_arg_end;
    return status[1];
}

template <typename F, typename... A>
ISC_STATUS Repassa(const char* nome, ISC_STATUS* status, A... argumentos) {
    auto* funcao = ClienteFirebird::DoProcesso().Funcao<F>(nome);
    if (!funcao)
        return SemCliente(status);
    return funcao(status, argumentos...);
}

} // namespace

extern "C" {

ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* s, short a, const ISC_SCHAR* b,
                                          isc_db_handle* c, short d, const ISC_SCHAR* e) {
    return Repassa<decltype(isc_attach_database)>("isc_attach_database", s, a, b, c, d, e);
}

ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS* s, isc_db_handle* a) {
    return Repassa<decltype(isc_detach_database)>("isc_detach_database", s, a);
}

// One database of a transaction, as the array form of isc_start_transaction takes it.
struct BancoTransacao {
    isc_db_handle* banco;
    long tamanhoTpb;
    char* tpb;
};

// The variable argument list is passed on as the array form of the same call.
ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS* s, isc_tr_handle* t, short n, ...) {
    std::vector<BancoTransacao> bancos(static_cast<std::size_t>(n > 0 ? n : 0));
    va_list lista;
    va_start(lista, n);
    for (auto& banco : bancos) {
        banco.banco = va_arg(lista, isc_db_handle*);
        banco.tamanhoTpb = va_arg(lista, long);
        banco.tpb = va_arg(lista, char*);
    }
    va_end(lista);
    return Repassa<decltype(isc_start_multiple)>("isc_start_multiple", s, t, n, bancos.data());
}

ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS* s, isc_tr_handle* t) {
    return Repassa<decltype(isc_commit_transaction)>("isc_commit_transaction", s, t);
}

ISC_STATUS ISC_EXPORT isc_commit_retaining(ISC_STATUS* s, isc_tr_handle* t) {
    return Repassa<decltype(isc_commit_retaining)>("isc_commit_retaining", s, t);
}

ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS* s, isc_tr_handle* t) {
    return Repassa<decltype(isc_rollback_transaction)>("isc_rollback_transaction", s, t);
}

ISC_STATUS ISC_EXPORT isc_dsql_allocate_statement(ISC_STATUS* s, isc_db_handle* a,
                                                  isc_stmt_handle* b) {
    return Repassa<decltype(isc_dsql_allocate_statement)>("isc_dsql_allocate_statement", s, a, b);
}

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* s, isc_tr_handle* a, isc_stmt_handle* b,
                                       unsigned short c, const ISC_SCHAR* d, unsigned short e,
                                       XSQLDA* f) {
    return Repassa<decltype(isc_dsql_prepare)>("isc_dsql_prepare", s, a, b, c, d, e, f);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe(ISC_STATUS* s, isc_stmt_handle* a, unsigned short b,
                                        XSQLDA* c) {
    return Repassa<decltype(isc_dsql_describe)>("isc_dsql_describe", s, a, b, c);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe_bind(ISC_STATUS* s, isc_stmt_handle* a, unsigned short b,
                                             XSQLDA* c) {
    return Repassa<decltype(isc_dsql_describe_bind)>("isc_dsql_describe_bind", s, a, b, c);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS* s, isc_tr_handle* a, isc_stmt_handle* b,
                                       unsigned short c, const XSQLDA* d) {
    return Repassa<decltype(isc_dsql_execute)>("isc_dsql_execute", s, a, b, c, d);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS* s, isc_tr_handle* a, isc_stmt_handle* b,
                                        unsigned short c, const XSQLDA* d, const XSQLDA* e) {
    return Repassa<decltype(isc_dsql_execute2)>("isc_dsql_execute2", s, a, b, c, d, e);
}

ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS* s, isc_stmt_handle* a, unsigned short b,
                                     const XSQLDA* c) {
    return Repassa<decltype(isc_dsql_fetch)>("isc_dsql_fetch", s, a, b, c);
}

ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS* s, isc_stmt_handle* a, unsigned short b) {
    return Repassa<decltype(isc_dsql_free_statement)>("isc_dsql_free_statement", s, a, b);
}

ISC_STATUS ISC_EXPORT isc_dsql_sql_info(ISC_STATUS* s, isc_stmt_handle* a, short b,
                                        const ISC_SCHAR* c, short d, ISC_SCHAR* e) {
    return Repassa<decltype(isc_dsql_sql_info)>("isc_dsql_sql_info", s, a, b, c, d, e);
}

ISC_STATUS ISC_EXPORT isc_create_blob2(ISC_STATUS* s, isc_db_handle* a, isc_tr_handle* b,
                                       isc_blob_handle* c, ISC_QUAD* d, short e,
                                       const ISC_SCHAR* f) {
    return Repassa<decltype(isc_create_blob2)>("isc_create_blob2", s, a, b, c, d, e, f);
}

ISC_STATUS ISC_EXPORT isc_open_blob2(ISC_STATUS* s, isc_db_handle* a, isc_tr_handle* b,
                                     isc_blob_handle* c, ISC_QUAD* d, ISC_USHORT e,
                                     const ISC_UCHAR* f) {
    return Repassa<decltype(isc_open_blob2)>("isc_open_blob2", s, a, b, c, d, e, f);
}

ISC_STATUS ISC_EXPORT isc_get_segment(ISC_STATUS* s, isc_blob_handle* a, unsigned short* b,
                                      unsigned short c, ISC_SCHAR* d) {
    return Repassa<decltype(isc_get_segment)>("isc_get_segment", s, a, b, c, d);
}

ISC_STATUS ISC_EXPORT isc_put_segment(ISC_STATUS* s, isc_blob_handle* a, unsigned short b,
                                      const ISC_SCHAR* c) {
    return Repassa<decltype(isc_put_segment)>("isc_put_segment", s, a, b, c);
}

ISC_STATUS ISC_EXPORT isc_close_blob(ISC_STATUS* s, isc_blob_handle* a) {
    return Repassa<decltype(isc_close_blob)>("isc_close_blob", s, a);
}

ISC_STATUS ISC_EXPORT isc_cancel_blob(ISC_STATUS* s, isc_blob_handle* a) {
    return Repassa<decltype(isc_cancel_blob)>("isc_cancel_blob", s, a);
}

// Events: a client without them (an old one, or a test bridge) fails the registration with
// the text of the missing entry point, and the station goes on with its own pause.
ISC_STATUS ISC_EXPORT isc_que_events(ISC_STATUS* s, isc_db_handle* a, ISC_LONG* b, short c,
                                     const ISC_UCHAR* d, ISC_EVENT_CALLBACK e, void* f) {
    return Repassa<decltype(isc_que_events)>("isc_que_events", s, a, b, c, d, e, f);
}

ISC_STATUS ISC_EXPORT isc_cancel_events(ISC_STATUS* s, isc_db_handle* a, ISC_LONG* b) {
    return Repassa<decltype(isc_cancel_events)>("isc_cancel_events", s, a, b);
}

// Only ever applied to buffers of a registration that the client accepted, so it is there.
void ISC_EXPORT isc_event_counts(ISC_ULONG* contagens, short tamanho, ISC_UCHAR* pedido,
                                 const ISC_UCHAR* entregue) {
    if (auto* f =
            ClienteFirebird::DoProcesso().Funcao<decltype(isc_event_counts)>("isc_event_counts"))
        f(contagens, tamanho, pedido, entregue);
}

// The texts of a status vector; for the status of a missing client, the text of why.
ISC_LONG ISC_EXPORT fb_interpret(ISC_SCHAR* texto, unsigned int tamanho, const ISC_STATUS** vetor) {
    auto& cliente = ClienteFirebird::DoProcesso();
    if (auto* f = cliente.Funcao<decltype(fb_interpret)>("fb_interpret"))
        return f(texto, tamanho, vetor);
    const ISC_STATUS* p = *vetor;
    if (tamanho == 0 || p[0] != isc_arg_gds || p[1] == 0)
        return 0;
    std::string falha = cliente.Falha();
    std::size_t n = std::min<std::size_t>(falha.size(), tamanho - 1);
    std::memcpy(texto, falha.data(), n);
    texto[n] = '\0';
    *vetor = p + 2;
    return static_cast<ISC_LONG>(n);
}

ISC_LONG ISC_EXPORT isc_sqlcode(const ISC_STATUS* s) {
    if (auto* f = ClienteFirebird::DoProcesso().Funcao<decltype(isc_sqlcode)>("isc_sqlcode"))
        return f(s);
    return -904; // unavailable
}

void ISC_EXPORT fb_sqlstate(char* estado, const ISC_STATUS* s) {
    if (auto* f = ClienteFirebird::DoProcesso().Funcao<decltype(fb_sqlstate)>("fb_sqlstate"))
        return f(estado, s);
    std::memcpy(estado, "08001", 6); // the client cannot establish a connection
}

void ISC_EXPORT isc_decode_sql_date(const ISC_DATE* data, void* tm) {
    if (auto* f = ClienteFirebird::DoProcesso().Funcao<decltype(isc_decode_sql_date)>(
            "isc_decode_sql_date"))
        f(data, tm);
}

// Only ever applied to buffers that the client filled, so it is there when this runs.
ISC_LONG ISC_EXPORT isc_vax_integer(const ISC_SCHAR* p, short n) {
    if (auto* f =
            ClienteFirebird::DoProcesso().Funcao<decltype(isc_vax_integer)>("isc_vax_integer"))
        return f(p, n);
    return 0;
}

} // extern "C"
