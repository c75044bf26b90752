// Windows has no attribute that binds an administrator (a read-only file can be made
// writable again by its owner), and Wine maps it to permissions, which root ignores: the
// cases that need it skip here.

#include "Imutavel.h"

namespace replicorda::test {

bool Imutavel::Marca(bool) {
    return false;
}

} // namespace replicorda::test
