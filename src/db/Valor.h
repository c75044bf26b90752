#pragma once
// A column value that keeps the column's own type: the Firebird SQL type, scale,
// sub-type and the bytes as the client delivered them (a blob with its whole content).
// Bound to a parameter it is sent in that same type, so the server converts it into the
// parameter's type exactly as Firebird itself converts (no double or text in between).

#include <cstdint>
#include <string>

namespace replicorda::db {

namespace detail {
struct LeituraVariavel;
}

class Valor {
public:
    // Null.
    Valor() = default;

    static Valor DeInteiro(std::int64_t valor, short escala = 0);
    static Valor DeTexto(const std::string& utf8); // sent as WIN1252 text
    // A blob with this content; sub-type 1 is text (Windows-1252 bytes), 0 binary.
    static Valor DeBlob(std::string conteudo, short subtipo = 0);

    bool Nulo() const { return nulo_; }
    // SQL type without the null flag (SQL_LONG, SQL_VARYING, ...); 0 for a null of no type.
    short Tipo() const { return tipo_; }
    short Escala() const { return escala_; }
    short Subtipo() const { return subtipo_; }
    // The value's bytes: fixed-size types in the client's layout, text without its length
    // word, a blob's content.
    const std::string& Bytes() const { return bytes_; }

    // Text of the value (UTF-8): "" for null; numbers in decimal with "." as separator.
    std::string ComoTexto() const;
    // The value as a 32-bit integer: 0 for null; text is parsed; scaled numbers are
    // rounded. Fails when the value does not convert or does not fit.
    std::int32_t ComoInteiro() const;

private:
    // Reads result columns from the client's variables (detail/Variavel.h), field by field.
    friend struct detail::LeituraVariavel;

    bool nulo_ = true;
    short tipo_ = 0;
    short escala_ = 0;
    short subtipo_ = 0;
    std::string bytes_;
};

} // namespace replicorda::db
