/*
 * Reads, writes, replaces and copies files with POSIX calls, and supplies the steps that
 * TrocaExecutavel runs. The functions open files through Arquivo, which turns a failed write,
 * flush or close into an exception naming the path; a failed open is left for the caller to check
 * while errno is fresh. Where content must survive a power cut the order is fixed: write, flush,
 * close, and, when replacing a file, rename and then flush the folder.
 */
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/TrocaSistema.h"
#include "platform/posix/Descritor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace replicorda::platform {
namespace {

// Takes the error number by value, so the calls that build the text cannot change it before
// strerror reads it.
std::string Causa(const char* acao, const std::filesystem::path& caminho, int erro) {
    return std::string(acao) + " \"" + TextoDeCaminho(caminho) + "\": " + std::strerror(erro);
}

// An open file and its name, for failures that name it; closing is checked by Fecha(), the
// descriptor's owner only releases what a failed path left open.
class Arquivo {
public:
    Arquivo(const std::filesystem::path& caminho, int flags, mode_t modo = 0666)
        : caminho_(caminho), descritor_(caminho, flags, modo) {}

    bool Aberto() const { return descritor_.Aberto(); }
    int Numero() const { return descritor_.Numero(); }

    // write(2) may take fewer bytes than offered, so the rest is offered again: of 10000 bytes
    // with 4096 taken, 5904 go into the next call. Empty input makes no call at all.
    void Escreve(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(Numero(), bytes.data(), bytes.size());
            // A signal arrived before anything was written; the same bytes are tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ErroEntradaSaida(Causa("Cannot write to file", caminho_, errno));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void Sincroniza() {
        if (::fsync(Numero()) != 0)
            throw ErroEntradaSaida(Causa("Cannot flush file", caminho_, errno));
    }

    // A second call succeeds without doing anything, because the descriptor is given up by the
    // first one.
    void Fecha() {
        if (!descritor_.Fecha())
            throw ErroEntradaSaida(Causa("Cannot close file", caminho_, errno));
    }

private:
    std::filesystem::path caminho_;
    posix::Descritor descritor_;
};

// O_TRUNC or O_APPEND in `flags` decides whether old content is dropped or extended. The bytes are
// not flushed to disk, so success means only that the system accepted them.
void Grava(const std::filesystem::path& caminho, std::string_view bytes, int flags,
           mode_t modo = 0666) {
    Arquivo arquivo(caminho, O_WRONLY | O_CREAT | flags, modo);
    if (!arquivo.Aberto())
        throw ErroEntradaSaida(Causa("Cannot open file", caminho, errno));
    arquivo.Escreve(bytes);
    arquivo.Fecha();
}

} // namespace

// Only a missing file gives nothing; an existing empty file gives an empty string, and other
// failures throw.
std::optional<std::string> LeArquivo(const std::filesystem::path& caminho) {
    Arquivo arquivo(caminho, O_RDONLY);
    if (!arquivo.Aberto()) {
        if (errno == ENOENT)
            return std::nullopt;
        throw ErroEntradaSaida(Causa("Cannot open file", caminho, errno));
    }
    std::string conteudo;
    char buffer[8192];
    // The size is not asked beforehand: reading goes on until read gives 0. With full reads, 20000
    // bytes come as 8192, 8192 and 3616.
    for (;;) {
        ssize_t n = ::read(arquivo.Numero(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ErroEntradaSaida(Causa("Cannot read file", caminho, errno));
        if (n == 0)
            break;
        conteudo.append(buffer, static_cast<std::size_t>(n));
    }
    arquivo.Fecha();
    return conteudo;
}

void GravaArquivo(const std::filesystem::path& caminho, std::string_view bytes) {
    Grava(caminho, bytes, O_TRUNC);
}

// Writes a hidden temporary file beside the target and renames it over the target, so a reader
// opening the name finds the old content or the new. Access rights are set before the first byte
// is written, and an exception before the rename is done leaves the target untouched.
void GravaArquivoAtomico(const std::filesystem::path& caminho, std::string_view bytes,
                         AcessoSubstituto acesso) {
    RemoveTemporariosAbandonados(caminho);
    // A name no other writer uses, in the same folder (a rename stays within one volume).
    const auto pasta =
        caminho.parent_path().empty() ? std::filesystem::path(".") : caminho.parent_path();
    std::filesystem::path temporario;
    std::optional<Arquivo> arquivo;
    std::random_device aleatorio;
    // O_EXCL refuses a name that exists, and only that refusal draws another number. Another
    // error, such as a missing folder, would come back for each name, so it ends the loop at once.
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        temporario = pasta / ("." + caminho.filename().string() + "." + std::to_string(::getpid()) +
                              "." + std::to_string(aleatorio()));
        // Created with the mode a new file gets (the umask applies).
        arquivo.emplace(temporario, O_WRONLY | O_CREAT | O_EXCL);
        if (arquivo->Aberto() || errno != EEXIST)
            break;
    }
    if (!arquivo->Aberto())
        throw ErroEntradaSaida(Causa("Cannot open file", temporario, errno));
    // From here the temporary file exists under our name, so leaving by an exception has to remove
    // it.
    try {
        if (acesso == AcessoSubstituto::LegivelPorTodos) {
            // The umask of a confined service would keep a monitoring user out.
            if (::fchmod(arquivo->Numero(), 0644) != 0)
                throw ErroEntradaSaida(Causa("Cannot set the mode of file", temporario, errno));
        } else if (struct stat atual{};
                   acesso == AcessoSubstituto::DoAnterior && ::stat(caminho.c_str(), &atual) == 0) {
            // Only root can give the file away; the mode is what matters otherwise.
            if (::fchown(arquivo->Numero(), atual.st_uid, atual.st_gid) != 0 && errno != EPERM)
                throw ErroEntradaSaida(Causa("Cannot set the owner of file", temporario, errno));
            // After fchown, because a change of owner may clear the set-user-ID and set-group-ID
            // bits. The mask drops the file type: 0100640 becomes 0640.
            if (::fchmod(arquivo->Numero(), atual.st_mode & 07777) != 0)
                throw ErroEntradaSaida(Causa("Cannot set the mode of file", temporario, errno));
        }
        arquivo->Escreve(bytes);
        // Flushed before the rename; otherwise a power cut could leave the new name on a file
        // whose data never reached the disk.
        arquivo->Sincroniza();
        arquivo->Fecha();
        if (::rename(temporario.c_str(), caminho.c_str()) != 0)
            throw ErroEntradaSaida(Causa("Cannot rename file", temporario, errno));
    } catch (...) {
        ::unlink(temporario.c_str());
        throw;
    }
    // The new name itself is durable only once the folder is.
    posix::Descritor descritorPasta(pasta, O_RDONLY | O_DIRECTORY);
    // The replacement is already in place, so a folder that cannot be opened or flushed is not
    // reported as a failed write.
    if (descritorPasta.Aberto())
        ::fsync(descritorPasta.Numero());
}

// O_EXCL makes an existing name a failure instead of writing into a file whose mode or owner
// someone else chose. The mode is 0600 from the creation on, so the content is at no moment
// readable by others.
void CriaArquivoPrivado(const std::filesystem::path& caminho, std::string_view bytes) {
    Arquivo arquivo(caminho, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!arquivo.Aberto())
        throw ErroEntradaSaida(Causa("Cannot create file", caminho, errno));
    ::fchmod(arquivo.Numero(), 0600);
    arquivo.Escreve(bytes);
    arquivo.Fecha();
}

// An existing `para` is replaced. The result is false, with nothing moved, when the two paths are
// on different file systems, since rename does not copy.
bool MoveArquivo(const std::filesystem::path& de, const std::filesystem::path& para) {
    return ::rename(de.c_str(), para.c_str()) == 0;
}

void AcrescentaArquivo(const std::filesystem::path& caminho, std::string_view bytes) {
    // The logs may name stations, tables and server texts: owner and group only.
    Grava(caminho, bytes, O_APPEND, 0640);
}

namespace {

// A file written in pieces: any number of Grava calls, then Conclui once. Without Conclui the
// destructor still closes the file, but nothing was flushed and a close error goes unseen. The
// file is cut to zero length at construction.
class ArquivoGravacaoPosix final : public ArquivoGravacao {
public:
    explicit ArquivoGravacaoPosix(const std::filesystem::path& caminho)
        : caminho_(caminho), arquivo_(caminho, O_WRONLY | O_CREAT | O_TRUNC) {
        if (!arquivo_.Aberto())
            throw ErroEntradaSaida(Causa("Cannot open file", caminho, errno));
    }
    void Grava(std::string_view bytes) override { arquivo_.Escreve(bytes); }
    void Conclui() override {
        if (::fsync(arquivo_.Numero()) != 0)
            throw ErroEntradaSaida(Causa("Cannot flush file", caminho_, errno));
        arquivo_.Fecha();
    }

private:
    std::filesystem::path caminho_;
    Arquivo arquivo_;
};

} // namespace

std::unique_ptr<ArquivoGravacao> CriaArquivoGravacao(const std::filesystem::path& caminho) {
    return std::make_unique<ArquivoGravacaoPosix>(caminho);
}

// Makes names created, renamed or removed in the folder durable; flushing a file does not cover
// its folder entry. Failures throw here, unlike in GravaArquivoAtomico, so that TrocaExecutavel
// can react to them.
void SincronizaPasta(const std::filesystem::path& pasta) {
    Arquivo descritor(pasta, O_RDONLY | O_DIRECTORY);
    if (!descritor.Aberto())
        throw ErroEntradaSaida(Causa("Cannot open folder", pasta, errno));
    if (::fsync(descritor.Numero()) != 0)
        throw ErroEntradaSaida(Causa("Cannot flush folder", pasta, errno));
    descritor.Fecha();
}

namespace {

// A flushed copy of `de` at the new name `para`, with its permissions; the copy is removed
// when it fails.
void CopiaSincronizada(const std::filesystem::path& de, const std::filesystem::path& para) {
    Arquivo origem(de, O_RDONLY);
    if (!origem.Aberto())
        throw ErroEntradaSaida(Causa("Cannot open file", de, errno));
    struct stat info {};
    if (::fstat(origem.Numero(), &info) != 0)
        throw ErroEntradaSaida(Causa("Cannot read file", de, errno));
    // The umask may take bits away from this mode, which is why fchmod sets it again once the
    // content is written.
    Arquivo destino(para, O_WRONLY | O_CREAT | O_EXCL, info.st_mode & 07777);
    if (!destino.Aberto())
        throw ErroEntradaSaida(Causa("Cannot create file", para, errno));
    // Starts only after O_EXCL has created the copy, so the unlink below cannot remove a file that
    // was at `para` before.
    try {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(origem.Numero(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ErroEntradaSaida(Causa("Cannot read file", de, errno));
            if (n == 0)
                break;
            destino.Escreve(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        ::fchmod(destino.Numero(), info.st_mode & 07777);
        destino.Sincroniza();
        destino.Fecha();
    } catch (...) {
        ::unlink(para.c_str());
        throw;
    }
}

} // namespace

void troca::GuardaBackup(const std::filesystem::path& executavel,
                         const std::filesystem::path& backup) {
    // A second name for the same file costs no space; a file system without hard links gets
    // a copy.
    if (::link(executavel.c_str(), backup.c_str()) != 0) {
        // Saved at once, as later calls may overwrite errno.
        const int erro = errno;
        // A copy would fail for the same reasons: the backup name is taken, or the source or
        // folder is missing. Other errors, such as a file system without links, lead to the copy.
        if (erro == EEXIST || erro == ENOENT)
            throw ErroEntradaSaida(Causa("Cannot make the backup", backup, erro));
        CopiaSincronizada(executavel, backup);
    }
}

// rename replaces the name in one step. The old build's file lives on under its backup name, and a
// process running from it keeps it open.
void troca::PoeNoLugar(const std::filesystem::path& novo, const std::filesystem::path& executavel) {
    if (::rename(novo.c_str(), executavel.c_str()) != 0)
        throw ErroEntradaSaida(Causa("Cannot rename file", novo, errno));
}

std::optional<std::string> troca::DesfazBackup(const std::filesystem::path&,
                                               const std::filesystem::path& backup) {
    // The running build never left its name: only the second name goes.
    ::unlink(backup.c_str());
    return std::nullopt;
}

} // namespace replicorda::platform
