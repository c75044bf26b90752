/*
 * Gives the local date and time to the millisecond and puts the calling thread to sleep.
 */
#include "platform/Relogio.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace replicorda::platform {
namespace {

class RelogioPosix final : public Relogio {
public:
    DataHora Agora() const override {
        using namespace std::chrono;
        auto agora = system_clock::now();
        std::time_t t = system_clock::to_time_t(agora);
        std::tm local{};
        localtime_r(&t, &local);
        // Taken from the same instant as the seconds, so both belong together: 1700000000123 gives
        // 123.
        auto ms = duration_cast<milliseconds>(agora.time_since_epoch()).count() % 1000;
        // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
        return DataHora{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,       local.tm_hour,
                        local.tm_min,         local.tm_sec,     static_cast<int>(ms)};
    }

    void Aguarda(std::uint32_t milissegundos) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milissegundos));
    }
};

} // namespace

std::unique_ptr<Relogio> CriaRelogioSistema() {
    return std::make_unique<RelogioPosix>();
}

} // namespace replicorda::platform
