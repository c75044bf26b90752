#include "Falsos.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace replicorda::teste {

// A name nobody holds yet: create_directory tells whether this call made the folder.
PastaTemporaria::PastaTemporaria() {
    std::random_device aleatorio;
    const auto base = std::filesystem::temp_directory_path();
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        auto candidato = base / ("replicorda-" + std::to_string(aleatorio() % 1000000000u));
        std::error_code erro;
        if (std::filesystem::create_directory(candidato, erro)) {
            caminho_ = candidato;
            return;
        }
    }
    throw std::runtime_error("Cannot create a temporary folder in " + base.string());
}

PastaTemporaria::~PastaTemporaria() {
    std::error_code ignorado;
    std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignorado);
    std::filesystem::remove_all(caminho_, ignorado);
}

std::string NomeEstacaoDestaMaquina() {
    std::string r = plataforma::CriaMaquinaSistema()->NomeComputador().value_or("");
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool SobWine() {
    const char* marca = std::getenv("REPLICORDA_SOB_WINE");
    return marca && *marca == '1';
}

std::string LeBytes(const std::filesystem::path& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void GravaBytes(const std::filesystem::path& caminho, const std::string& bytes) {
    std::ofstream f(caminho, std::ios::binary);
    f << bytes;
    if (!f)
        throw std::runtime_error("Cannot write " + caminho.string());
}

} // namespace replicorda::teste
