#pragma once
// Helpers of the Win32 backend: UTF-8 and UTF-16 texts, handles and the system's own
// error texts.

#include <string>
#include <string_view>
#include <windows.h>

namespace replicorda::platform::win32 {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Largo(std::string_view utf8);
std::string Utf8(std::wstring_view largo);

// UTF-16 to a code page (CP_ACP: the system's ANSI one); a character the page lacks becomes
// its default character. A failure throws the system's text.
std::string ParaPagina(UINT pagina, std::wstring_view texto);
// The conversion flags that code page accepts.
DWORD OpcoesParaPagina(UINT pagina);

// The system's message text for an error code, without its final line break.
std::string TextoErro(DWORD codigo);

// Owns a kernel handle (files, processes, threads); INVALID_HANDLE_VALUE and null are both
// "none".
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() { Fecha(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& outro) noexcept : h_(outro.h_) { outro.h_ = nullptr; }

    bool Valido() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return h_; }
    // Closes now; whether it was closed cleanly.
    bool Fecha() {
        bool ok = true;
        if (Valido())
            ok = ::CloseHandle(h_) != 0;
        h_ = nullptr;
        return ok;
    }

private:
    HANDLE h_;
};

// Owns a handle of the service manager.
class HandleServico {
public:
    explicit HandleServico(SC_HANDLE h = nullptr) : h_(h) {}
    ~HandleServico() {
        if (h_)
            ::CloseServiceHandle(h_);
    }
    HandleServico(const HandleServico&) = delete;
    HandleServico& operator=(const HandleServico&) = delete;
    SC_HANDLE Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

} // namespace replicorda::platform::win32
