#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/TextoIni.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace replicorda::platform {
namespace {

// Owns a temporary file beside the one it will replace; removes it unless it was renamed.
class ArquivoTemporario {
public:
    explicit ArquivoTemporario(const std::filesystem::path& destino) {
        RemoveTemporariosAbandonados(destino);
        const auto pasta = destino.parent_path();
        std::random_device aleatorio;
        for (int tentativa = 0; tentativa < 100 && fd_ < 0; ++tentativa) {
            caminho_ = pasta / ("." + destino.filename().string() + "." +
                                std::to_string(::getpid()) + "." + std::to_string(aleatorio()));
            // Created with the mode a new file gets (the umask applies), so that a file
            // written for the first time is made as before.
            fd_ = ::open(caminho_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
    }
    ~ArquivoTemporario() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!renomeado_)
            ::unlink(caminho_.c_str());
    }
    ArquivoTemporario(const ArquivoTemporario&) = delete;
    ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;

    // Writes `bytes`, gives the file the owner and mode of `destino` (when it exists),
    // flushes it to the disk and renames it over `destino`. False on any failure.
    bool Substitui(const std::filesystem::path& destino, std::string_view bytes) {
        if (fd_ < 0)
            return false;
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        struct stat atual {};
        if (::stat(destino.c_str(), &atual) == 0) {
            // Only root can give the file away; the mode is what matters otherwise.
            if (::fchown(fd_, atual.st_uid, atual.st_gid) != 0 && errno != EPERM)
                return false;
            if (::fchmod(fd_, atual.st_mode & 07777) != 0)
                return false;
        }
        if (::fsync(fd_) != 0)
            return false;
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return false;
        if (::rename(caminho_.c_str(), destino.c_str()) != 0)
            return false;
        renomeado_ = true;
        // The rename itself reaches the disk with the folder.
        const auto pasta =
            destino.parent_path().empty() ? std::filesystem::path(".") : destino.parent_path();
        int dir = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    std::filesystem::path caminho_;
    int fd_ = -1;
    bool renomeado_ = false;
};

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
        ArquivoTemporario novo(caminho_);
        if (!novo.Substitui(caminho_, texto.Bytes()))
            throw ErroEscritaIni(caminho_);
    }

private:
    std::filesystem::path caminho_;
};

} // namespace

std::unique_ptr<ArquivoIni> AbreArquivoIni(const std::filesystem::path& caminho) {
    return std::make_unique<ArquivoIniPosix>(caminho);
}

} // namespace replicorda::platform
