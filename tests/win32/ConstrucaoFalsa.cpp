// A stand-in for a build of the service, run by the update script's proof run: notes in
// rodou.txt beside it that it ran; with REPLICORDA_TESTE_PROVA set, writes that text to
// Temp\AtuRepli.ok beside it, as a build that completed a cycle does, and ends with 0;
// without it, ends with 1 as a build that fails.

#include <cstdio>
#include <string>
#include <windows.h>

int main() {
    wchar_t caminho[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, caminho, MAX_PATH);
    std::wstring pasta(caminho, n);
    pasta.erase(pasta.find_last_of(L'\\') + 1);
    if (FILE* rodou = _wfopen((pasta + L"rodou.txt").c_str(), L"ab")) {
        std::fputs("novo\n", rodou);
        std::fclose(rodou);
    }
    wchar_t prova[256] = {};
    const DWORD tamanho = GetEnvironmentVariableW(L"REPLICORDA_TESTE_PROVA", prova, 256);
    if (tamanho == 0 || tamanho >= 256)
        return 1;
    if (FILE* arquivo = _wfopen((pasta + L"Temp\\AtuRepli.ok").c_str(), L"wb")) {
        const std::string texto = std::string(prova, prova + tamanho) + "\r\n";
        std::fputs(texto.c_str(), arquivo);
        std::fclose(arquivo);
    }
    return 0;
}
