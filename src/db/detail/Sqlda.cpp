/*
 * Manages the memory behind an XSQLDA: the descriptor area, then a buffer and null indicator for
 * each described variable. The area must be sized and described before buffers are allocated, and
 * resizing it discards the description too.
 */
#include "db/detail/Sqlda.h"

#include <cstring>

namespace replicorda::db::detail {
namespace {

// Rounds up to whole max_align_t units so that any column type is aligned; zero bytes still get
// one unit.
std::unique_ptr<std::max_align_t[]> Bloco(std::size_t bytes) {
    std::size_t n = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    // Zeroed once, by the memset below.
    auto bloco = std::make_unique_for_overwrite<std::max_align_t[]>(n == 0 ? 1 : n);
    std::memset(bloco.get(), 0, (n == 0 ? 1 : n) * sizeof(std::max_align_t));
    return bloco;
}

} // namespace

void Sqlda::Redimensiona(short variaveis) {
    if (variaveis < 1)
        variaveis = 1;
    area_ = Bloco(XSQLDA_LENGTH(variaveis));
    Area()->version = SQLDA_VERSION1;
    Area()->sqln = variaveis;
    dados_.clear();
    nulos_.clear();
}

void Sqlda::AlocaBuffers() {
    short n = Descritas();
    dados_.clear();
    dados_.resize(static_cast<std::size_t>(n));
    // Sized before the loop, because sqlind points into this vector and a later reallocation would
    // leave those pointers dangling.
    nulos_.assign(static_cast<std::size_t>(n), 0);
    for (short i = 0; i < n; ++i) {
        XSQLVAR& v = (*this)[i];
        std::size_t bytes = static_cast<std::size_t>(v.sqllen);
        if ((v.sqltype & ~1) == SQL_VARYING)
            bytes += sizeof(short);
        dados_[static_cast<std::size_t>(i)] = Bloco(bytes);
        v.sqldata = reinterpret_cast<char*>(dados_[static_cast<std::size_t>(i)].get());
        v.sqltype = static_cast<short>(v.sqltype | 1);
        v.sqlind = &nulos_[static_cast<std::size_t>(i)];
    }
}

char* Sqlda::BufferDe(int i, std::size_t bytes) {
    // at() throws if AlocaBuffers has not made an entry for this variable.
    auto& bloco = dados_.at(static_cast<std::size_t>(i));
    bloco = Bloco(bytes);
    return (*this)[i].sqldata = reinterpret_cast<char*>(bloco.get());
}

} // namespace replicorda::db::detail
