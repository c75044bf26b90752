// Which platform a file is built for and the version it carries, read without running it.

#include "Falsos.h"
#include "platform/Executavel.h"
#include "platform/RecursoVersao.h"

#include <array>
#include <gtest/gtest.h>

namespace replicorda {
namespace {

using platform::PlataformaExecutavel;
using test::GravaBytes;
using test::LeBytes;

// An array can be compared and printed whole by EXPECT_EQ, so one check covers the four numbers.
std::array<int, 4> Campos(const platform::NumerosVersao& v) {
    return {v.major, v.minor, v.release, v.build};
}

// The expected platform is fixed as 64-bit Linux, so this test fits only a build for it.
TEST(ExecutavelTest, PlataformaEVersaoDoArquivo) {
    EXPECT_EQ(platform::PlataformaDoArquivo(REPLICORDA_EXECUTAVEL),
              PlataformaExecutavel::LinuxX86_64);
    EXPECT_EQ(platform::PlataformaPropria(), PlataformaExecutavel::LinuxX86_64);
    // The portable reader agrees with the platform's own.
    for (const char* arquivo : {REPLICORDA_EXECUTAVEL, VERSAO_AMOSTRA, REPLICORDA_NOVO})
        EXPECT_EQ(Campos(platform::VersaoEmbutida(arquivo)),
                  Campos(platform::LeVersaoArquivo(arquivo)))
            << arquivo;
    test::PastaTemporaria pasta;
    GravaBytes(pasta / "texto", "#!/bin/sh\nexit 0\n");
    // Has the two letters that open a Windows program but only zeros after them, so the signature
    // alone must not be enough.
    GravaBytes(pasta / "mz", "MZ" + std::string(200, '\0'));
    auto elf32 = LeBytes(VERSAO_AMOSTRA);
    // Byte 4 of an ELF header gives its class, 2 for 64-bit and 1 for 32-bit; the rest of the
    // sample stays as it was.
    elf32[4] = 1;
    GravaBytes(pasta / "elf32", elf32);
    // The file "falta" is never created: the platform is then unknown without an exception, while
    // asking for the version throws.
    for (const char* nome : {"texto", "mz", "elf32", "falta"}) {
        EXPECT_EQ(platform::PlataformaDoArquivo(pasta / nome), PlataformaExecutavel::Desconhecida)
            << nome;
        EXPECT_THROW(platform::VersaoEmbutida(pasta / nome), platform::ErroVersao) << nome;
    }
}

} // namespace
} // namespace replicorda
