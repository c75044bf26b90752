#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/win32/Win32.h"

namespace replicorda::plataforma {
namespace {

std::string Causa(const char* acao, const std::filesystem::path& caminho, DWORD erro) {
    return std::string(acao) + " \"" + TextoDeCaminho(caminho) + "\": " + win32::TextoErro(erro);
}

win32::Handle Abre(const std::filesystem::path& caminho, DWORD acesso, DWORD criacao) {
    return win32::Handle(::CreateFileW(caminho.c_str(), acesso,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, criacao, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void Escreve(win32::Handle& arquivo, const std::filesystem::path& caminho, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD pedaco = bytes.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(bytes.size());
        DWORD escritos = 0;
        if (!::WriteFile(arquivo.Get(), bytes.data(), pedaco, &escritos, nullptr))
            throw ErroEntradaSaida(Causa("Cannot write to file", caminho, ::GetLastError()));
        bytes.remove_prefix(escritos);
    }
    if (!arquivo.Fecha())
        throw ErroEntradaSaida(Causa("Cannot close file", caminho, ::GetLastError()));
}

void Grava(const std::filesystem::path& caminho, std::string_view bytes, DWORD acesso,
           DWORD criacao, const char* falha) {
    auto arquivo = Abre(caminho, acesso, criacao);
    if (!arquivo.Valido())
        throw ErroEntradaSaida(Causa(falha, caminho, ::GetLastError()));
    Escreve(arquivo, caminho, bytes);
}

} // namespace

std::optional<std::string> LeArquivo(const std::filesystem::path& caminho) {
    auto arquivo = Abre(caminho, GENERIC_READ, OPEN_EXISTING);
    if (!arquivo.Valido()) {
        DWORD erro = ::GetLastError();
        if (erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        throw ErroEntradaSaida(Causa("Cannot open file", caminho, erro));
    }
    std::string conteudo;
    char buffer[65536];
    for (;;) {
        DWORD lidos = 0;
        if (!::ReadFile(arquivo.Get(), buffer, sizeof buffer, &lidos, nullptr))
            throw ErroEntradaSaida(Causa("Cannot read file", caminho, ::GetLastError()));
        if (lidos == 0)
            break;
        conteudo.append(buffer, lidos);
    }
    return conteudo;
}

void GravaArquivo(const std::filesystem::path& caminho, std::string_view bytes) {
    Grava(caminho, bytes, GENERIC_WRITE, CREATE_ALWAYS, "Cannot open file");
}

// The folder's permissions apply; on a station the folder of the executable is the
// administrators' own.
void CriaArquivoPrivado(const std::filesystem::path& caminho, std::string_view bytes) {
    Grava(caminho, bytes, GENERIC_WRITE, CREATE_NEW, "Cannot create file");
}

bool MoveArquivo(const std::filesystem::path& de, const std::filesystem::path& para) {
    return ::MoveFileW(de.c_str(), para.c_str()) != 0;
}

void AcrescentaArquivo(const std::filesystem::path& caminho, std::string_view bytes) {
    Grava(caminho, bytes, FILE_APPEND_DATA, OPEN_ALWAYS, "Cannot open file");
}

} // namespace replicorda::plataforma
