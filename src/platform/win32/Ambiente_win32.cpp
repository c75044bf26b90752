#include "platform/Ambiente.h"
#include "platform/win32/Win32.h"

namespace replicorda::platform {

std::optional<std::string> LeVariavelAmbiente(const char* nome) {
    const std::wstring largo = win32::Largo(nome);
    std::wstring valor(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD n = ::GetEnvironmentVariableW(largo.c_str(), valor.data(),
                                            static_cast<DWORD>(valor.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string(); // set, but empty
        }
        if (n < valor.size()) {
            valor.resize(n);
            return win32::Utf8(valor);
        }
        valor.resize(n); // n counts the final null when the buffer is too small
    }
}

} // namespace replicorda::platform
