#include "platform/Diario.h"
#include "platform/Servico.h"
#include "platform/win32/FonteEventos.h"
#include "platform/win32/Win32.h"

#include <stdexcept>
#include <windows.h>

namespace replicorda::platform {
namespace {

// The Application event log under the service's name, which the installer registers as a
// source; the source stays open for the life of the service.
class DiarioEventos final : public Diario {
public:
    DiarioEventos()
        : fonte_(::RegisterEventSourceW(nullptr, win32::Largo(NomesSistema().servico).c_str())) {}
    ~DiarioEventos() override {
        if (fonte_)
            ::DeregisterEventSource(fonte_);
    }
    DiarioEventos(const DiarioEventos&) = delete;
    DiarioEventos& operator=(const DiarioEventos&) = delete;

    void Envia(PrioridadeDiario prioridade, std::string_view mensagem,
               const std::vector<CampoDiario>& campos) override {
        if (!fonte_)
            return;
        try {
            const auto texto = win32::Largo(win32::TextoEvento(mensagem, campos));
            const wchar_t* textos[] = {texto.c_str()};
            const WORD tipo = prioridade == PrioridadeDiario::Erro ? EVENTLOG_ERROR_TYPE
                                                                   : EVENTLOG_INFORMATION_TYPE;
            // A full or missing log loses the entry; its day file has it.
            ::ReportEventW(fonte_, tipo, 0, 0, nullptr, 1, 0, textos, nullptr);
        } catch (...) {
            // Out of memory: the day file has the entry.
        }
    }

private:
    HANDLE fonte_;
};

} // namespace

// Only the service writes the event log; in the foreground the console shows the failures.
std::unique_ptr<Diario> CriaDiarioSistema(ModoExecucao modo) {
    if (modo != ModoExecucao::Servico)
        return nullptr;
    return std::make_unique<DiarioEventos>();
}

} // namespace replicorda::platform

namespace replicorda::platform::win32 {

std::wstring ChaveFonteEventos(const std::string& servico) {
    return L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + Largo(servico);
}

void RegistraFonteEventos(const std::string& servico) {
    HKEY chave = nullptr;
    LSTATUS erro = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, ChaveFonteEventos(servico).c_str(), 0,
                                     nullptr, 0, KEY_SET_VALUE, nullptr, &chave, nullptr);
    if (erro != ERROR_SUCCESS)
        throw std::runtime_error(TextoErro(static_cast<DWORD>(erro)));
    const DWORD tipos = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    erro = ::RegSetValueExW(chave, L"TypesSupported", 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&tipos), sizeof tipos);
    ::RegCloseKey(chave);
    if (erro != ERROR_SUCCESS)
        throw std::runtime_error(TextoErro(static_cast<DWORD>(erro)));
}

void RemoveFonteEventos(const std::string& servico) noexcept {
    try {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, ChaveFonteEventos(servico).c_str());
    } catch (...) {
        // Out of memory: the key stays, harmless without the service.
    }
}

std::string TextoEvento(std::string_view mensagem, const std::vector<CampoDiario>& campos) {
    std::string texto(mensagem);
    for (const auto& c : campos)
        texto += "\r\n" + c.nome + "=" + c.valor;
    return texto;
}

} // namespace replicorda::platform::win32
