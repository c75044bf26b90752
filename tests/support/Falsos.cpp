#include "Falsos.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace replicorda::teste {

PastaTemporaria::PastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "replicorda-XXXXXX").string();
    if (!::mkdtemp(modelo.data()))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
    std::error_code ignorado;
    std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignorado);
    std::filesystem::remove_all(caminho_, ignorado);
}

std::string NomeEstacaoDestaMaquina() {
    char nome[256] = {};
    gethostname(nome, sizeof nome - 1);
    std::string r = nome;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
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
