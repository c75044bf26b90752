/*
 * Reads the four-part file version from an executable's version resource and tells which platform
 * this build is for. The reading goes in three steps, the resource's size, its bytes, then the
 * fixed block inside them, and a failure at any step throws ErroVersao with the file's name.
 */
#include "platform/Codificacao.h"
#include "platform/Executavel.h"
#include "platform/RecursoVersao.h"
#include "platform/win32/Win32.h"

#include <vector>

namespace replicorda::platform {

NumerosVersao LeVersaoArquivo(const std::filesystem::path& caminho) {
    const std::string nome = TextoDeCaminho(caminho);
    DWORD ignorado = 0;
    DWORD tamanho = ::GetFileVersionInfoSizeW(caminho.c_str(), &ignorado);
    if (tamanho == 0) {
        DWORD erro = ::GetLastError();
        // These codes mean the file has no version resource or is no executable image; other
        // errors, such as a missing file, carry the system's text.
        if (erro == ERROR_RESOURCE_DATA_NOT_FOUND || erro == ERROR_RESOURCE_TYPE_NOT_FOUND ||
            erro == ERROR_RESOURCE_NAME_NOT_FOUND || erro == ERROR_BAD_EXE_FORMAT)
            throw ErroVersao("\"" + nome + "\" carries no version information");
        throw ErroVersao("Cannot read the version of \"" + nome + "\": " + win32::TextoErro(erro));
    }
    std::vector<unsigned char> informacao(tamanho);
    if (!::GetFileVersionInfoW(caminho.c_str(), 0, tamanho, informacao.data()))
        throw ErroVersao("Cannot read the version of \"" + nome +
                         "\": " + win32::TextoErro(::GetLastError()));
    // Will point into `informacao`, not to a copy, so it is valid only while that vector lives.
    VS_FIXEDFILEINFO* fixa = nullptr;
    UINT tamanhoFixa = 0;
    if (!::VerQueryValueW(informacao.data(), L"\\", reinterpret_cast<void**>(&fixa),
                          &tamanhoFixa) ||
        !fixa || tamanhoFixa < sizeof(VS_FIXEDFILEINFO) || fixa->dwSignature != 0xFEEF04BD)
        throw ErroVersao("\"" + nome + "\" carries no version information");
    // Each 32-bit half packs two 16-bit numbers, the high one first: an MS of 0x00020005 gives 2
    // and 5.
    return NumerosVersao{HIWORD(fixa->dwFileVersionMS), LOWORD(fixa->dwFileVersionMS),
                         HIWORD(fixa->dwFileVersionLS), LOWORD(fixa->dwFileVersionLS)};
}

} // namespace replicorda::platform

namespace replicorda::platform {

// The Windows build is made for x86-64 only.
PlataformaExecutavel PlataformaPropria() {
    return PlataformaExecutavel::WindowsX86_64;
}

} // namespace replicorda::platform
