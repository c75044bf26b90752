/*
 * Gathers raw figures from the log folder and from /proc, and turns numbers into text. The
 * functions share no state and can be called in any order.
 */
#include "Medicao.h"

#include "Falsos.h"
#include "platform/Codificacao.h"

#include <fstream>
#include <iomanip>
#include <sstream>
#include <unistd.h>

namespace replicorda::bench {

namespace fs = std::filesystem;

void ParaCadaLinha(const fs::path& pasta, const std::function<void(const std::string&)>& linha) {
    if (!fs::exists(pasta))
        return;
    for (const auto& item : fs::recursive_directory_iterator(pasta)) {
        if (!item.is_regular_file())
            continue;
        // The whole file is decoded before it is split at LF.
        std::istringstream linhas(platform::DeAnsi(test::LeBytes(item.path())));
        for (std::string texto; std::getline(linhas, texto);)
            linha(texto);
    }
}

double CpuDe(pid_t pid) {
    std::string stat = test::LeBytes("/proc/" + std::to_string(pid) + "/stat");
    // The process name in parentheses may itself hold spaces or ')', so counting starts after the
    // last ')': fim + 2 lands on field 3.
    auto fim = stat.rfind(')');
    if (fim == std::string::npos)
        return 0;
    std::istringstream campos(stat.substr(fim + 2));
    std::string campo;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 onwards; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && campos >> campo; ++i) {
        if (i == 14)
            utime = std::stoull(campo);
        if (i == 15)
            stime = std::stoull(campo);
    }
    // Clock ticks to seconds: 250 ticks at 100 per second give 2.5.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string Fixo(double valor, int casas) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(casas) << valor;
    return s.str();
}

} // namespace replicorda::bench
