#pragma once
// The tests' one way to wait for what another process does (a helper process ending, a
// script deleting its files, a server starting to answer): `condicao` is asked at once and
// then every `passo` until it holds or `limite` has passed on the real clock. Whether it
// held. For waits of the service itself the tests use the fake clock instead.

#include <chrono>
#include <functional>
#include <thread>

namespace replicorda::test {

inline bool EsperaAte(const std::function<bool()>& condicao, std::chrono::milliseconds limite,
                      std::chrono::milliseconds passo = std::chrono::milliseconds(100)) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    for (;;) {
        if (condicao())
            return true;
        if (std::chrono::steady_clock::now() >= fim)
            return false;
        std::this_thread::sleep_for(passo);
    }
}

} // namespace replicorda::test
