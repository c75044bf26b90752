/*
 * Gives tests temporary folders, byte-exact file reading and writing, this machine's station name
 * and a program image with chosen version numbers. ExecutavelComVersao reads its sample through
 * LeBytes and only returns the changed bytes; a caller that needs a file hands them to GravaBytes.
 */
#include "Falsos.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace replicorda::test {

// A name nobody holds yet: create_directory tells whether this call made the folder.
PastaTemporaria::PastaTemporaria() {
    std::random_device aleatorio;
    const auto base = std::filesystem::temp_directory_path();
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        auto candidato = base / ("replicorda-" + std::to_string(aleatorio() % 1000000000u));
        std::error_code erro;
        // With an error code the call does not throw: an existing folder and a failure both give
        // false, and both lead to another random name, up to 100 tries.
        if (std::filesystem::create_directory(candidato, erro)) {
            caminho_ = candidato;
            return;
        }
    }
    throw std::runtime_error("Cannot create a temporary folder in " + base.string());
}

PastaTemporaria::~PastaTemporaria() {
    // Owner rights come back first, since remove_all could not empty a folder a test has made
    // read-only. Errors are dropped because a destructor must not throw.
    std::error_code ignorado;
    std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignorado);
    std::filesystem::remove_all(caminho_, ignorado);
}

std::string NomeEstacaoDestaMaquina() {
    std::string r = platform::CriaMaquinaSistema()->NomeComputador().value_or("");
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

std::string ExecutavelComVersao(const std::filesystem::path& amostra,
                                const platform::NumerosVersao& versao) {
    auto bytes = LeBytes(amostra);
    // Signature, structure version, then 1.0 and 123.65535 as two 32-bit halves each.
    const std::string fixa("\xBD\x04\xEF\xFE\x00\x00\x01\x00\x00\x00\x01\x00\xFF\xFF\x7B\x00", 16);
    // Writes `valor` as four bytes, lowest first: 0x00010000 becomes 00 00 01 00.
    auto poe = [&](std::size_t onde, std::uint32_t valor) {
        for (int i = 0; i < 4; ++i)
            bytes[onde + static_cast<std::size_t>(i)] = static_cast<char>(valor >> (8 * i));
    };
    int vezes = 0;
    for (auto p = bytes.find(fixa); p != std::string::npos; p = bytes.find(fixa, p + 1), ++vezes) {
        // Offset 8 skips the signature and structure version. The high number takes the upper 16
        // bits: 123.65535 is 0x007BFFFF, stored as FF FF 7B 00.
        poe(p + 8, std::uint32_t(versao.major) << 16 | versao.minor);
        poe(p + 12, std::uint32_t(versao.release) << 16 | versao.build);
    }
    if (vezes == 0)
        throw std::runtime_error("No fixed file information in " + amostra.string());
    return bytes;
}

void GravaBytes(const std::filesystem::path& caminho, const std::string& bytes) {
    std::ofstream f(caminho, std::ios::binary);
    f << bytes;
    // A failed open also leaves the stream in error, so it is reported here too.
    if (!f)
        throw std::runtime_error("Cannot write " + caminho.string());
}

} // namespace replicorda::test
