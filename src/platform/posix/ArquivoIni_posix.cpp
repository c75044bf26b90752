#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/TextoIni.h"

namespace replicorda::platform {
namespace {

class ArquivoIniPosix final : public ArquivoIni {
public:
    explicit ArquivoIniPosix(std::filesystem::path caminho) : caminho_(std::move(caminho)) {}

    std::string LeTexto(std::string_view secao, std::string_view chave,
                        std::string_view padrao) const override {
        // As with the profile functions, a file that cannot be read reads as missing.
        std::optional<std::string> bytes;
        try {
            bytes = LeArquivo(caminho_);
        } catch (const ErroEntradaSaida&) {
        }
        if (!bytes)
            return std::string(padrao);
        return TextoIni(*bytes).Le(secao, chave, TamanhoMaximoValor).value_or(std::string(padrao));
    }

    void EscreveTexto(std::string_view secao, std::string_view chave,
                      std::string_view valor) override {
        std::optional<std::string> bytes;
        try {
            bytes = LeArquivo(caminho_);
        } catch (const ErroEntradaSaida&) {
            throw ErroEscritaIni(caminho_);
        }
        TextoIni texto(bytes.value_or(""));
        // The key already holds this value, however it is spaced or quoted: the file stays
        // untouched.
        if (!texto.Escreve(secao, chave, valor))
            return;
        // A new file beside the old one, renamed over it: a power cut leaves the one or
        // the other, never half a file.
        // The file keeps its owner and mode, as a rewrite in place would.
        try {
            GravaArquivoAtomico(caminho_, texto.Bytes(), AcessoSubstituto::DoAnterior);
        } catch (const std::exception&) {
            throw ErroEscritaIni(caminho_);
        }
    }

private:
    std::filesystem::path caminho_;
};

} // namespace

std::unique_ptr<ArquivoIni> AbreArquivoIni(const std::filesystem::path& caminho) {
    return std::make_unique<ArquivoIniPosix>(caminho);
}

} // namespace replicorda::platform
