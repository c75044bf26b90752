// Files: an atomic replace leaves the new content and no temporary beside it, and fails
// where the folder is missing.

#include "Falsos.h"
#include "platform/Arquivos.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace replicorda {
namespace {

namespace fs = std::filesystem;

TEST(ArquivosTest, GravacaoAtomicaSubstituiOArquivo) {
    test::PastaTemporaria pasta;
    const auto arquivo = pasta / "CAIXA01.status.json";
    platform::GravaArquivoAtomico(arquivo, "primeiro");
    platform::GravaArquivoAtomico(arquivo, "segundo");
    EXPECT_EQ(test::LeBytes(arquivo), "segundo");
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta.Caminho()), fs::directory_iterator()), 1);
    EXPECT_THROW(platform::GravaArquivoAtomico(pasta / "falta" / "x.json", "y"),
                 platform::ErroEntradaSaida);
}

} // namespace
} // namespace replicorda
