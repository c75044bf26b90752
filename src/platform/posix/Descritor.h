#pragma once
// The one owner of an open POSIX file descriptor in this backend: the descriptor is closed
// when its owner goes, exactly once. Fecha() closes it earlier and says whether close(2)
// succeeded (a write may report its failure only there); after it, or after a move, the
// object owns nothing. Opening adds O_CLOEXEC: no descriptor leaks into a started process.

#include <fcntl.h>
#include <filesystem>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace replicorda::platform::posix {

class Descritor {
public:
    Descritor() = default;
    // Takes `fd` (a descriptor just made, or a negative number for none).
    explicit Descritor(int fd) noexcept : fd_(fd) {}
    // open(2); when it fails, Aberto() is false and errno says why.
    Descritor(const std::filesystem::path& caminho, int flags, mode_t modo = 0666)
        : fd_(::open(caminho.c_str(), flags | O_CLOEXEC, modo)) {}
    ~Descritor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descritor(Descritor&& outro) noexcept : fd_(std::exchange(outro.fd_, -1)) {}
    Descritor& operator=(Descritor&& outro) noexcept {
        if (this != &outro) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = std::exchange(outro.fd_, -1);
        }
        return *this;
    }
    Descritor(const Descritor&) = delete;
    Descritor& operator=(const Descritor&) = delete;

    bool Aberto() const { return fd_ >= 0; }
    int Numero() const { return fd_; }

    // Closes now; false (errno says why) when close(2) failed. The descriptor is released
    // either way.
    bool Fecha() noexcept {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

} // namespace replicorda::platform::posix
