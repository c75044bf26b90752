/*
 * Reads, writes, replaces and renames files through the Win32 API, and reports most failures as
 * ErroEntradaSaida with the path and the system's text. The simple writers share Grava, which
 * opens the file in the mode its caller chose, and Escreve, which writes and closes it.
 * GravaArquivoAtomico and ArquivoGravacaoWin32 have their own loops because they also flush to the
 * disk. The troca functions are the steps of an executable swap: GuardaBackup frees the name,
 * PoeNoLugar fills it, and DesfazBackup goes back.
 */
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/TrocaSistema.h"
#include "platform/win32/Win32.h"

#include <sddl.h>
#include <vector>

namespace replicorda::platform {
namespace {

// Takes the error code as an argument, so it is read before building the text can change the last
// error.
std::string Causa(const char* acao, const std::filesystem::path& caminho, DWORD erro) {
    return std::string(acao) + " \"" + TextoDeCaminho(caminho) + "\": " + win32::TextoErro(erro);
}

// Full sharing lets others read, write, rename or delete the file while it is open here. It does
// not throw: callers check Valido() and read the last error at once.
win32::Handle Abre(const std::filesystem::path& caminho, DWORD acesso, DWORD criacao,
                   SECURITY_ATTRIBUTES* seguranca = nullptr) {
    return win32::Handle(::CreateFileW(caminho.c_str(), acesso,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       seguranca, criacao, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A security descriptor whose DACL lets only the user this process runs as in, and takes
// nothing from the folder. Throws the system's text for a failure.
class DescritorSoDoDono {
public:
    DescritorSoDoDono() {
        HANDLE h = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &h))
            throw Falha();
        win32::Handle token(h);
        // The first query has no buffer and is expected to fail; it only fetches the size needed.
        // A size still at 0 means that even this did not work.
        DWORD tamanho = 0;
        ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &tamanho);
        std::vector<unsigned char> usuario(tamanho);
        if (tamanho == 0 ||
            !::GetTokenInformation(token.Get(), TokenUser, usuario.data(), tamanho, &tamanho))
            throw Falha();
        wchar_t* sid = nullptr;
        // The SID lies inside the usuario buffer, which has to live until the conversion to text
        // is done.
        if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(usuario.data())->User.Sid,
                                      &sid))
            throw Falha();
        // P: protected, no entry inherited from the folder; FA: all access to the file.
        std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
        ::LocalFree(sid);
        // The last step that can fail: a constructor that throws gets no destructor call, so a
        // failing step added after this one would have to free descritor_ itself.
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                    &descritor_, nullptr))
            throw Falha();
        atributos_.lpSecurityDescriptor = descritor_;
    }
    ~DescritorSoDoDono() { ::LocalFree(descritor_); }
    DescritorSoDoDono(const DescritorSoDoDono&) = delete;
    DescritorSoDoDono& operator=(const DescritorSoDoDono&) = delete;

    // Points into this object, which must outlive the call that creates the file.
    SECURITY_ATTRIBUTES* Atributos() { return &atributos_; }

private:
    // Reads the thread's last error, so it must be called directly after the failed function.
    static ErroEntradaSaida Falha() {
        return ErroEntradaSaida("Cannot build the permissions of a private file: " +
                                win32::TextoErro(::GetLastError()));
    }

    PSECURITY_DESCRIPTOR descritor_ = nullptr;
    SECURITY_ATTRIBUTES atributos_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Writes everything and then closes the file, so the handle is used up on success. The close is
// checked too, since an error may show only there.
void Escreve(win32::Handle& arquivo, const std::filesystem::path& caminho, std::string_view bytes) {
    while (!bytes.empty()) {
        // Pieces of at most 1 MiB keep the length within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5
        // MiB.
        DWORD pedaco = bytes.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(bytes.size());
        DWORD escritos = 0;
        if (!::WriteFile(arquivo.Get(), bytes.data(), pedaco, &escritos, nullptr))
            throw ErroEntradaSaida(Causa("Cannot write to file", caminho, ::GetLastError()));
        // Success with nothing written would repeat forever: the device takes no more.
        if (escritos == 0)
            throw ErroEntradaSaida(Causa("Cannot write to file", caminho, ERROR_WRITE_FAULT));
        // Only what was really written is dropped, so a partial write goes on from where it
        // stopped.
        bytes.remove_prefix(escritos);
    }
    if (!arquivo.Fecha())
        throw ErroEntradaSaida(Causa("Cannot close file", caminho, ::GetLastError()));
}

// The text in falha is used only when the open fails. Null seguranca gives the file the default
// permissions.
void Grava(const std::filesystem::path& caminho, std::string_view bytes, DWORD acesso,
           DWORD criacao, const char* falha, SECURITY_ATTRIBUTES* seguranca = nullptr) {
    auto arquivo = Abre(caminho, acesso, criacao, seguranca);
    if (!arquivo.Valido())
        throw ErroEntradaSaida(Causa(falha, caminho, ::GetLastError()));
    Escreve(arquivo, caminho, bytes);
}

} // namespace

// Nothing means that the file or its folder does not exist; an empty file gives an empty string,
// and other failures throw.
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
        // A successful read of zero bytes is the end of the file.
        if (lidos == 0)
            break;
        conteudo.append(buffer, lidos);
    }
    return conteudo;
}

void GravaArquivo(const std::filesystem::path& caminho, std::string_view bytes) {
    // CREATE_ALWAYS empties an existing file before the first write, so the old content is gone
    // even if writing then fails.
    Grava(caminho, bytes, GENERIC_WRITE, CREATE_ALWAYS, "Cannot open file");
}

void GravaArquivoAtomico(const std::filesystem::path& caminho, std::string_view bytes,
                         AcessoSubstituto) {
    // A new file takes the folder's access list, which lets users read already.
    RemoveTemporariosAbandonados(caminho);
    // The temporary stays in the target's folder, so the final step is a rename within it. The
    // process id keeps processes apart: for process 1234, a.ini is prepared as a.ini.tmp1234.
    auto temporario = caminho;
    temporario += L".tmp" + std::to_wstring(::GetCurrentProcessId());
    try {
        auto arquivo = Abre(temporario, GENERIC_WRITE, CREATE_ALWAYS);
        if (!arquivo.Valido())
            throw ErroEntradaSaida(Causa("Cannot open file", temporario, ::GetLastError()));
        // Written in full and flushed to the disk before it takes the record's name.
        std::string_view resto = bytes;
        while (!resto.empty()) {
            DWORD escritos = 0;
            DWORD pedaco = resto.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(resto.size());
            if (!::WriteFile(arquivo.Get(), resto.data(), pedaco, &escritos, nullptr) ||
                escritos == 0)
                throw ErroEntradaSaida(Causa("Cannot write to file", temporario, ::GetLastError()));
            resto.remove_prefix(escritos);
        }
        if (!::FlushFileBuffers(arquivo.Get()))
            throw ErroEntradaSaida(Causa("Cannot flush file", temporario, ::GetLastError()));
        // Closed before the rename, so a failed close leaves the old file in place.
        if (!arquivo.Fecha())
            throw ErroEntradaSaida(Causa("Cannot close file", temporario, ::GetLastError()));
        // Until this succeeds the old file is untouched; write-through makes the call return only
        // once the move is on the disk.
        if (!::MoveFileExW(temporario.c_str(), caminho.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw ErroEntradaSaida(Causa("Cannot rename file", temporario, ::GetLastError()));
    } catch (...) {
        ::DeleteFileW(temporario.c_str());
        // The handle belongs to the try block and is gone before the temporary is deleted; the
        // first failure then goes on to the caller.
        throw;
    }
}

void CriaArquivoPrivado(const std::filesystem::path& caminho, std::string_view bytes) {
    DescritorSoDoDono descritor;
    // Permissions passed to CreateFileW count only for a file it creates. CREATE_NEW fails on an
    // existing name, so a file with other permissions is not reused.
    Grava(caminho, bytes, GENERIC_WRITE, CREATE_NEW, "Cannot create file", descritor.Atributos());
}

bool MoveArquivo(const std::filesystem::path& de, const std::filesystem::path& para) {
    // MoveFileW does not replace an existing target: that gives false, as other failures do.
    return ::MoveFileW(de.c_str(), para.c_str()) != 0;
}

void AcrescentaArquivo(const std::filesystem::path& caminho, std::string_view bytes) {
    // Append access without general write access puts each write at the current end of the file,
    // and OPEN_ALWAYS creates a missing one.
    Grava(caminho, bytes, FILE_APPEND_DATA, OPEN_ALWAYS, "Cannot open file");
}

namespace {

// Takes content in as many pieces as the caller likes. Conclui comes last: it closes the handle,
// and without it the data is neither flushed nor the close checked.
class ArquivoGravacaoWin32 final : public ArquivoGravacao {
public:
    explicit ArquivoGravacaoWin32(const std::filesystem::path& caminho)
        : caminho_(caminho), arquivo_(Abre(caminho, GENERIC_WRITE, CREATE_ALWAYS)) {
        if (!arquivo_.Valido())
            throw ErroEntradaSaida(Causa("Cannot open file", caminho, ::GetLastError()));
    }
    void Grava(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD pedaco = bytes.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(bytes.size());
            DWORD escritos = 0;
            if (!::WriteFile(arquivo_.Get(), bytes.data(), pedaco, &escritos, nullptr))
                throw ErroEntradaSaida(Causa("Cannot write to file", caminho_, ::GetLastError()));
            // Success with zero bytes would loop forever, and sets no error of its own, so a write
            // fault is reported.
            if (escritos == 0)
                throw ErroEntradaSaida(Causa("Cannot write to file", caminho_, ERROR_WRITE_FAULT));
            bytes.remove_prefix(escritos);
        }
    }
    void Conclui() override {
        // The flush needs the open handle, so it goes before the close.
        if (!::FlushFileBuffers(arquivo_.Get()))
            throw ErroEntradaSaida(Causa("Cannot flush file", caminho_, ::GetLastError()));
        if (!arquivo_.Fecha())
            throw ErroEntradaSaida(Causa("Cannot close file", caminho_, ::GetLastError()));
    }

private:
    std::filesystem::path caminho_;
    win32::Handle arquivo_;
};

} // namespace

std::unique_ptr<ArquivoGravacao> CriaArquivoGravacao(const std::filesystem::path& caminho) {
    return std::make_unique<ArquivoGravacaoWin32>(caminho);
}

// Does nothing here: GravaArquivoAtomico and the troca renames already ask for write-through.
void SincronizaPasta(const std::filesystem::path&) {}

// A running image cannot be replaced, only renamed: ReplaceFileW's order, each rename
// written through to the disk before the next.
void troca::GuardaBackup(const std::filesystem::path& executavel,
                         const std::filesystem::path& backup) {
    // Without the replace flag this fails when the backup name is taken, so an older backup has to
    // be gone first.
    if (!::MoveFileExW(executavel.c_str(), backup.c_str(), MOVEFILE_WRITE_THROUGH))
        throw ErroEntradaSaida(Causa("Cannot rename file", executavel, ::GetLastError()));
}

void troca::PoeNoLugar(const std::filesystem::path& novo, const std::filesystem::path& executavel) {
    // The name must be free, so GuardaBackup comes first; between the two calls no file bears the
    // executable's name.
    if (!::MoveFileExW(novo.c_str(), executavel.c_str(), MOVEFILE_WRITE_THROUGH))
        throw ErroEntradaSaida(Causa("Cannot rename file", novo, ::GetLastError()));
}

// Returns the failure's text instead of throwing, so a caller already handling an error keeps it;
// nothing means the old executable is back.
std::optional<std::string> troca::DesfazBackup(const std::filesystem::path& executavel,
                                               const std::filesystem::path& backup) {
    if (!::MoveFileExW(backup.c_str(), executavel.c_str(), MOVEFILE_WRITE_THROUGH))
        return Causa("Cannot rename file", backup, ::GetLastError());
    return std::nullopt;
}

} // namespace replicorda::platform
