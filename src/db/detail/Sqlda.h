#pragma once
// Owns one XSQLDA descriptor area and the data and null-indicator buffers of its
// variables: nothing is malloc'd by hand and nothing outlives its owner. Private to the
// database layer: statements keep their input and output areas in one each.

#include <cstddef>
#include <ibase.h>
#include <memory>
#include <vector>

namespace replicorda::db::detail {

class Sqlda {
public:
    explicit Sqlda(short variaveis = 1) { Redimensiona(variaveis); }
    Sqlda(const Sqlda&) = delete;
    Sqlda& operator=(const Sqlda&) = delete;

    XSQLDA* Area() { return reinterpret_cast<XSQLDA*>(area_.get()); }
    const XSQLDA* Area() const { return reinterpret_cast<const XSQLDA*>(area_.get()); }

    // Room for `variaveis` variables; forgets the buffers.
    void Redimensiona(short variaveis);
    // Variables the server described (sqld); when more than there is room for, the caller
    // redimensions and describes again.
    short Descritas() const { return Area()->sqld; }
    short Capacidade() const { return Area()->sqln; }

    XSQLVAR& operator[](int i) { return Area()->sqlvar[i]; }
    const XSQLVAR& operator[](int i) const { return Area()->sqlvar[i]; }

    // Gives every described variable a data buffer of its sqllen (plus the length word
    // of a VARYING) and a null indicator, and marks it nullable.
    void AlocaBuffers();
    // Gives variable `i` a data buffer of `bytes` bytes (for parameters bound in
    // another type than described).
    char* BufferDe(int i, std::size_t bytes);

private:
    std::unique_ptr<std::max_align_t[]> area_;
    std::vector<std::unique_ptr<std::max_align_t[]>> dados_;
    std::vector<short> nulos_;
};

} // namespace replicorda::db::detail
