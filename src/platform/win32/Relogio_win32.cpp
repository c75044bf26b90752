#include "platform/Relogio.h"
#include "platform/win32/Win32.h"

namespace replicorda::plataforma {
namespace {

class RelogioWin32 final : public Relogio {
public:
    DataHora Agora() const override {
        SYSTEMTIME t;
        ::GetLocalTime(&t);
        return DataHora{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    }

    void Aguarda(std::uint32_t milissegundos) override { ::Sleep(milissegundos); }
};

} // namespace

std::unique_ptr<Relogio> CriaRelogioSistema() {
    return std::make_unique<RelogioWin32>();
}

} // namespace replicorda::plataforma
