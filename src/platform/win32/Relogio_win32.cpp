/*
 * Gives the local date and time to the millisecond, a blocking wait and the user's time separator,
 * each asked of Windows at the call.
 */
#include "platform/Relogio.h"
#include "platform/win32/Win32.h"

#include <iterator>

namespace replicorda::platform {
namespace {

class RelogioWin32 final : public Relogio {
public:
    DataHora Agora() const override {
        SYSTEMTIME t;
        ::GetLocalTime(&t);
        return DataHora{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    }

    void Aguarda(std::uint32_t milissegundos) override { ::Sleep(milissegundos); }

    std::string SeparadorHora() const override {
        wchar_t separador[8] = {};
        int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, separador,
                                  static_cast<int>(std::size(separador)));
        // The count includes the terminating null: 0 is a failure and 1 an empty separator, both
        // answered with ":"; a one-character separator gives 2, hence the n - 1 below.
        if (n <= 1)
            return ":";
        return win32::Utf8(std::wstring_view(separador, static_cast<std::size_t>(n - 1)));
    }
};

} // namespace

std::unique_ptr<Relogio> CriaRelogioSistema() {
    return std::make_unique<RelogioWin32>();
}

} // namespace replicorda::platform
