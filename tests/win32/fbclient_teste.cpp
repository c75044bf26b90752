// A stand-in fbclient.dll for the test of where the client is loaded from: every attachment
// fails, and the failure's text names the DLL's own file. Nothing else of the client is
// offered.

#include <cstring>
#include <ibase.h>
#include <string>
#include <windows.h>

namespace {

HMODULE Modulo() {
    HMODULE modulo = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Modulo), &modulo);
    return modulo;
}

} // namespace

extern "C" {

__declspec(dllexport) ISC_STATUS ISC_EXPORT
    isc_attach_database(ISC_STATUS* status, short, const ISC_SCHAR*, isc_db_handle*, short,
                        const ISC_SCHAR*) {
    status[0] = isc_arg_gds;
    status[1] = isc_network_error;
    status[2] = isc_arg_end;
    return status[1];
}

__declspec(dllexport) ISC_LONG ISC_EXPORT
    fb_interpret(ISC_SCHAR* texto, unsigned int tamanho, const ISC_STATUS** vetor) {
    if ((*vetor)[0] != isc_arg_gds)
        return 0;
    char nome[MAX_PATH] = {};
    GetModuleFileNameA(Modulo(), nome, MAX_PATH);
    std::string falha = std::string("test client ") + nome;
    std::strncpy(texto, falha.c_str(), tamanho - 1);
    texto[tamanho - 1] = '\0';
    *vetor += 2;
    return static_cast<ISC_LONG>(std::strlen(texto));
}

__declspec(dllexport) ISC_LONG ISC_EXPORT isc_sqlcode(const ISC_STATUS*) {
    return -902;
}

__declspec(dllexport) void ISC_EXPORT fb_sqlstate(char* estado, const ISC_STATUS*) {
    std::memcpy(estado, "08006", 6);
}

} // extern "C"
