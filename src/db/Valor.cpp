/*
 * Turns Firebird column values into text or 32-bit integers, and builds values from integers, text
 * and blob contents. Reading a result variable copies its type, scale, sub-type and raw bytes;
 * nothing is decoded until a conversion is asked for, which then picks the decoding by SQL type.
 * The integer conversion goes through the text one for types that are not numeric, and also takes
 * the text for its error messages. Both test for null first, so a null's empty bytes are not
 * decoded.
 */
#include "db/Valor.h"

#include "db/ErroBanco.h"
#include "db/detail/ApiFirebird.h"
#include "db/detail/Variavel.h"
#include "platform/Codificacao.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace replicorda::db {
namespace {

// Copies instead of casting the pointer, as a string's bytes need not be aligned for T. With fewer
// bytes than T holds, the rest stay zero.
template <typename T> T Le(const std::string& bytes) {
    T valor{};
    std::memcpy(&valor, bytes.data(), std::min(sizeof valor, bytes.size()));
    return valor;
}

template <typename T> std::string BytesDe(T valor) {
    return std::string(reinterpret_cast<const char*>(&valor), sizeof valor);
}

// Charset number of a text sub-type (the low byte).
constexpr short CharsetOctets = 1;

// Places the decimal point in the digits themselves, so nothing is lost to floating point. 12345
// with scale -2 gives "123.45"; -5 with scale -2 is padded to "005" and gives "-0.05"; 12 with
// scale 3 gives "12000".
std::string NumeroComEscala(std::int64_t valor, short escala) {
    if (escala >= 0) {
        std::string s = std::to_string(valor);
        if (valor != 0)
            s.append(static_cast<std::size_t>(escala), '0');
        return s;
    }
    bool negativo = valor < 0;
    // Work on the magnitude as unsigned so that INT64_MIN is safe.
    std::uint64_t magnitude =
        negativo ? 0u - static_cast<std::uint64_t>(valor) : static_cast<std::uint64_t>(valor);
    std::string digitos = std::to_string(magnitude);
    auto casas = static_cast<std::size_t>(-escala);
    if (digitos.size() <= casas)
        digitos.insert(0, casas - digitos.size() + 1, '0');
    digitos.insert(digitos.size() - casas, ".");
    return (negativo ? "-" : "") + digitos;
}

std::string Data(ISC_DATE data) {
    std::tm t{};
    isc_decode_sql_date(&data, &t);
    char s[32];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return s;
}

std::string Hora(ISC_TIME hora) {
    char s[32];
    // ISC_TIME counts ten-thousandths of a second since midnight: 452961234 becomes
    // "12:34:56.1234".
    unsigned segundos = hora / ISC_TIME_SECONDS_PRECISION;
    std::snprintf(s, sizeof s, "%02u:%02u:%02u.%04u", segundos / 3600, segundos / 60 % 60,
                  segundos % 60, hora % ISC_TIME_SECONDS_PRECISION);
    return s;
}

std::string Real(double valor) {
    char s[64];
    // Seventeen significant digits let a double be read back unchanged, at the price of 0.1
    // showing as 0.10000000000000001.
    std::snprintf(s, sizeof s, "%.17g", valor);
    return s;
}

std::int32_t Limita(long double valor, const std::string& texto) {
    // Negating the range test also refuses NaN, which fails both comparisons. It must come before
    // the cast, which is undefined for a value out of range.
    if (!(valor >= std::numeric_limits<std::int32_t>::min() &&
          valor <= std::numeric_limits<std::int32_t>::max()))
        throw ErroBanco("'" + texto + "' is not a valid integer value");
    return static_cast<std::int32_t>(valor);
}

} // namespace

namespace detail {

Valor LeituraVariavel::DeVariavel(const XSQLVAR& v, std::string conteudoBlob) {
    Valor r;
    // The low bit of sqltype only marks the column as nullable; without it the type compares equal
    // to the SQL_ constants.
    r.tipo_ = static_cast<short>(v.sqltype & ~1);
    r.escala_ = v.sqlscale;
    r.subtipo_ = v.sqlsubtype;
    r.nulo_ = (v.sqltype & 1) && v.sqlind && *v.sqlind == -1;
    // A null keeps its type, scale and sub-type but has no bytes.
    if (r.nulo_)
        return r;
    switch (r.tipo_) {
    case SQL_VARYING: {
        // VARYING data starts with its length as a short; just that many bytes are taken, not the
        // column's full sqllen.
        short tamanho;
        std::memcpy(&tamanho, v.sqldata, sizeof tamanho);
        r.bytes_.assign(v.sqldata + sizeof(short), static_cast<std::size_t>(tamanho));
        break;
    }
    case SQL_BLOB:
        r.bytes_ = std::move(conteudoBlob);
        break;
    default:
        r.bytes_.assign(v.sqldata, static_cast<std::size_t>(v.sqllen));
    }
    return r;
}

} // namespace detail

Valor Valor::DeInteiro(std::int64_t valor, short escala) {
    Valor r;
    r.nulo_ = false;
    r.tipo_ = SQL_INT64;
    r.escala_ = escala;
    r.bytes_ = BytesDe(static_cast<ISC_INT64>(valor));
    return r;
}

Valor Valor::DeTexto(const std::string& utf8) {
    Valor r;
    r.nulo_ = false;
    r.tipo_ = SQL_VARYING;
    r.bytes_ = platform::ParaAnsi(utf8);
    return r;
}

Valor Valor::DeBlob(std::string conteudo, short subtipo) {
    Valor r;
    r.nulo_ = false;
    r.tipo_ = SQL_BLOB;
    r.subtipo_ = subtipo;
    r.bytes_ = std::move(conteudo);
    return r;
}

std::string Valor::ComoTexto() const {
    if (nulo_)
        return "";
    switch (tipo_) {
    case SQL_TEXT:
    case SQL_VARYING:
        // OCTETS text is binary, so it is returned byte for byte; a character set conversion would
        // alter it.
        return (subtipo_ & 0xFF) == CharsetOctets ? bytes_ : platform::DeAnsi(bytes_);
    case SQL_SHORT:
        return NumeroComEscala(Le<short>(bytes_), escala_);
    case SQL_LONG:
        return NumeroComEscala(Le<ISC_LONG>(bytes_), escala_);
    case SQL_INT64:
        return NumeroComEscala(Le<ISC_INT64>(bytes_), escala_);
    case SQL_FLOAT:
        return Real(Le<float>(bytes_));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return Real(Le<double>(bytes_));
    case SQL_TYPE_DATE:
        return Data(Le<ISC_DATE>(bytes_));
    case SQL_TYPE_TIME:
        return Hora(Le<ISC_TIME>(bytes_));
    case SQL_TIMESTAMP: {
        auto ts = Le<ISC_TIMESTAMP>(bytes_);
        return Data(ts.timestamp_date) + " " + Hora(ts.timestamp_time);
    }
    case SQL_BOOLEAN:
        return Le<FB_BOOLEAN>(bytes_) ? "True" : "False";
    case SQL_BLOB:
        return subtipo_ == 1 ? platform::DeAnsi(bytes_) : bytes_;
    default:
        throw ErroBanco("Unsupported SQL type " + std::to_string(tipo_));
    }
}

std::int32_t Valor::ComoInteiro() const {
    if (nulo_)
        return 0;
    switch (tipo_) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        std::int64_t v = tipo_ == SQL_SHORT  ? Le<short>(bytes_)
                         : tipo_ == SQL_LONG ? Le<ISC_LONG>(bytes_)
                                             : Le<ISC_INT64>(bytes_);
        // 12345 with scale -2 becomes 123.45 and rounds to 123. std::round takes halves away from
        // zero.
        long double escalado = static_cast<long double>(v) * std::pow(10.0L, escala_);
        return Limita(std::round(escalado), ComoTexto());
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return Limita(std::round(static_cast<long double>(tipo_ == SQL_FLOAT ? Le<float>(bytes_)
                                                                             : Le<double>(bytes_))),
                      ComoTexto());
    case SQL_BOOLEAN:
        return Le<FB_BOOLEAN>(bytes_) ? 1 : 0;
    default: {
        std::string texto = ComoTexto();
        std::size_t i = 0;
        // Blanks are trimmed at both ends because CHAR values come padded to the column's width.
        while (i < texto.size() && texto[i] == ' ')
            ++i;
        std::size_t fim = texto.size();
        while (fim > i && texto[fim - 1] == ' ')
            --fim;
        std::string numero = texto.substr(i, fim - i);
        char* resto = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE
        // would be mistaken for this call's.
        errno = 0;
        long long v = std::strtoll(numero.c_str(), &resto, 10);
        // An empty string needs its own test, since strtoll would stop at its terminator as if all
        // was read. "12.5" or a date stops earlier and is refused.
        if (numero.empty() || *resto != '\0' || errno == ERANGE)
            throw ErroBanco("'" + texto + "' is not a valid integer value");
        return Limita(static_cast<long double>(v), texto);
    }
    }
}

} // namespace replicorda::db
