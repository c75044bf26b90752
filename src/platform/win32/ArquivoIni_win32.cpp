#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/TextoIni.h"
#include "platform/win32/Win32.h"

// The Windows profile functions themselves: they match names without regard to case,
// trim values and remove enclosing quotes, keep a UTF-16 file UTF-16 and create new files
// in the ANSI code page. They know no UTF-8 (Windows reads such a file as ANSI text, Wine
// only when it has no byte-order mark), so a UTF-8 file, with or without the mark, is
// read and written by the same rules through the shared INI text, in UTF-8.

namespace replicorda::platform {
namespace {

class ArquivoIniWin32 final : public ArquivoIni {
public:
    explicit ArquivoIniWin32(std::filesystem::path caminho) : caminho_(std::move(caminho)) {}

    std::string LeTexto(std::string_view secao, std::string_view chave,
                        std::string_view padrao) const override {
        if (auto utf8 = Utf8())
            return utf8->Le(secao, chave, TamanhoMaximoValor).value_or(std::string(padrao));
        wchar_t valor[TamanhoMaximoValor + 1] = {};
        auto s = win32::Largo(secao);
        auto k = win32::Largo(chave);
        auto p = win32::Largo(padrao);
        DWORD n =
            ::GetPrivateProfileStringW(s.c_str(), k.c_str(), p.c_str(), valor,
                                       static_cast<DWORD>(std::size(valor)), caminho_.c_str());
        return win32::Utf8(std::wstring_view(valor, n));
    }

    void EscreveTexto(std::string_view secao, std::string_view chave,
                      std::string_view valor) override {
        if (auto utf8 = Utf8()) {
            if (!utf8->Escreve(secao, chave, valor))
                return;
            try {
                GravaArquivoAtomico(caminho_, utf8->Bytes());
            } catch (const std::exception&) {
                throw ErroEscritaIni(caminho_);
            }
            return;
        }
        auto s = win32::Largo(secao);
        auto k = win32::Largo(chave);
        auto v = win32::Largo(valor);
        if (!::WritePrivateProfileStringW(s.c_str(), k.c_str(), v.c_str(), caminho_.c_str()))
            throw ErroEscritaIni(caminho_);
    }

private:
    // The file's text when it is UTF-8; nothing for the profile functions' own files (ANSI,
    // UTF-16, missing or unreadable ones).
    std::optional<TextoIni> Utf8() const {
        std::optional<std::string> bytes;
        try {
            bytes = LeArquivo(caminho_);
        } catch (const ErroEntradaSaida&) {
        }
        if (!bytes || !TextoIni::EhUtf8(*bytes))
            return std::nullopt;
        return TextoIni(*bytes);
    }

    std::filesystem::path caminho_;
};

} // namespace

std::unique_ptr<ArquivoIni> AbreArquivoIni(const std::filesystem::path& caminho) {
    return std::make_unique<ArquivoIniWin32>(caminho);
}

} // namespace replicorda::platform
