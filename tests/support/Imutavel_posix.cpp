/*
 * Sets or clears one inode flag through Linux's ioctls, which work on an open descriptor.
 */
#include "Imutavel.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace replicorda::test {

bool Imutavel::Marca(bool imutavel) {
    int fd = ::open(caminho_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The current flags are read first so that only the chosen bit changes and the others survive.
    int marcas = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &marcas) == 0;
    if (ok) {
        const int marca = atributo_ == Atributo::SoAcrescenta ? FS_APPEND_FL : FS_IMMUTABLE_FL;
        marcas = imutavel ? marcas | marca : marcas & ~marca;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &marcas) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace replicorda::test
