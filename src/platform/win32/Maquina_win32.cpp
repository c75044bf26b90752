/*
 * Answers, through Win32, what the computer is called and where the running executable lies. The
 * object keeps no state, so each call asks the system again; a missing name is an empty optional,
 * while a missing path throws.
 */
#include "platform/Maquina.h"
#include "platform/win32/Win32.h"

#include <system_error>

namespace replicorda::platform {
namespace {

class MaquinaWin32 final : public Maquina {
public:
    std::optional<std::string> NomeComputador() const override {
        wchar_t nome[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD tamanho = static_cast<DWORD>(std::size(nome));
        // On input `tamanho` counts the terminating null, on success it no longer does, so it is
        // the exact length of the view below.
        if (!::GetComputerNameW(nome, &tamanho) || tamanho == 0)
            return std::nullopt;
        return win32::Utf8(std::wstring_view(nome, tamanho));
    }

    std::filesystem::path CaminhoExecutavel() const override {
        // Long paths need more than MAX_PATH: grow until the name fits.
        std::wstring caminho(MAX_PATH, L'\0');
        for (;;) {
            DWORD n =
                ::GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
            if (n == 0)
                throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                        "Cannot find the path of the running executable");
            // A truncated path returns the whole buffer size, so only a smaller count is a
            // complete name: 260 of 260 means cut off, and the next try has 520.
            if (n < caminho.size()) {
                caminho.resize(n);
                return std::filesystem::path(caminho);
            }
            caminho.resize(caminho.size() * 2);
        }
    }
};

} // namespace

std::unique_ptr<Maquina> CriaMaquinaSistema() {
    return std::make_unique<MaquinaWin32>();
}

} // namespace replicorda::platform
