/*
 * Splits a clause of equalities joined by AND into columns and literal values, and writes such a
 * list back as a clause with typed, named parameters. IgualdadesDaClausula moves a Leitor over the
 * text from left to right, and the first mismatch gives up the whole clause. ClausulaComParametros
 * relies on the order of the list: the element at index 0 becomes :V1, the next :V2, and so on.
 */
#include "replicacao/ClausulaIgualdades.h"

#include "texto/Texto.h"

#include <limits>

namespace replicorda {
namespace {

constexpr std::size_t MaiorNome = 31;    // Firebird 3's longest identifier
constexpr std::size_t MaiorTexto = 1024; // characters; longer strings go as written
constexpr std::int64_t MaiorDecimal = 999'999'999'999'999'999; // 18 digits

bool EhBranco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// Plain ASCII ranges, independent of the locale: a byte of an accented letter is neither letter
// nor digit, so it cannot be part of a column name.
bool EhLetra(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool EhDigito(char c) {
    return c >= '0' && c <= '9';
}
bool EhDeNome(char c) {
    return EhLetra(c) || EhDigito(c) || c == '_' || c == '$';
}

// Words that name no column: on the left of "=" they would be a value or change the
// statement's meaning.
bool EhReservada(std::string_view nome) {
    // Each word has a blank on both sides, and the name is searched for with blanks around it, so
    // only whole words match: "US" is not found inside " USER ". A word added here must keep both
    // blanks.
    static constexpr std::string_view reservadas =
        " ALL AND ANY BETWEEN CASE COLLATE CURRENT_CONNECTION CURRENT_DATE CURRENT_ROLE"
        " CURRENT_TIME CURRENT_TIMESTAMP CURRENT_TRANSACTION CURRENT_USER DATE DEFAULT"
        " DISTINCT EXISTS FALSE GDSCODE IN IS LIKE LOCALTIME LOCALTIMESTAMP NOT NULL OR"
        " ROW_COUNT SELECT SINGULAR SOME SQLCODE SQLSTATE TIME TIMESTAMP TRUE UNKNOWN USER"
        " VALUE WHERE ";
    std::string palavra = " ";
    for (char c : nome)
        palavra += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    palavra += ' ';
    return reservadas.find(palavra) != std::string_view::npos;
}

// A cursor over the clause. Palavra and Caractere leave the position alone when they fail, but
// Nome, Coluna and Literal may stop midway, so the caller must give up after a failure of these.
class Leitor {
public:
    explicit Leitor(std::string_view texto) : t_(texto) {}

    bool Fim() const { return i_ >= t_.size(); }
    // Skips blanks; whether there was at least one.
    bool Brancos() {
        const std::size_t inicio = i_;
        while (!Fim() && EhBranco(t_[i_]))
            ++i_;
        return i_ > inicio;
    }
    // A keyword standing alone (not the start of a longer name).
    bool Palavra(std::string_view palavra) {
        // The position never passes the end of the text, so this unsigned subtraction cannot wrap.
        if (t_.size() - i_ < palavra.size() ||
            !texto::MesmoNomeAscii(t_.substr(i_, palavra.size()), palavra))
            return false;
        if (i_ + palavra.size() < t_.size() && EhDeNome(t_[i_ + palavra.size()]))
            return false;
        i_ += palavra.size();
        return true;
    }
    bool Caractere(char c) {
        if (Fim() || t_[i_] != c)
            return false;
        ++i_;
        return true;
    }
    std::optional<std::string_view> Nome() {
        const std::size_t inicio = i_;
        if (Fim() || !EhLetra(t_[i_]))
            return std::nullopt;
        while (!Fim() && EhDeNome(t_[i_]))
            ++i_;
        auto nome = t_.substr(inicio, i_ - inicio);
        if (nome.size() > MaiorNome || EhReservada(nome))
            return std::nullopt;
        return nome;
    }
    // A name, or an alias and a name joined by a point.
    std::optional<std::string> Coluna() {
        const std::size_t inicio = i_;
        if (!Nome())
            return std::nullopt;
        // Without a point the first name is the whole column. With one, a second name must follow
        // directly: "P.PRD_CODIGO" is taken, "P." and "P. X" are not.
        if (Caractere('.') && !Nome())
            return std::nullopt;
        return std::string(t_.substr(inicio, i_ - inicio));
    }
    bool Literal(Igualdade& igualdade) {
        if (Fim())
            return false;
        if (t_[i_] == '\'')
            return Texto(igualdade);
        return Numero(igualdade);
    }

private:
    bool Texto(Igualdade& igualdade) {
        ++i_;
        std::string conteudo;
        std::size_t caracteres = 0;
        for (;;) {
            if (Fim())
                return false;
            const char c = t_[i_++];
            if (c == '\'') {
                // A quote followed by another stands for one quote inside the string, and any
                // other quote ends it: 'D''AGUA' gives D'AGUA.
                if (Fim() || t_[i_] != '\'')
                    break;
                ++i_;
            } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                return false;
            }
            conteudo += c;
            // UTF-8: a character starts at every byte that does not continue one.
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++caracteres;
        }
        if (caracteres > MaiorTexto)
            return false;
        igualdade.tipo = TipoLiteral::Texto;
        igualdade.texto = std::move(conteudo);
        return true;
    }
    // Integer and fraction digits build up one value: 12.50 gives 1250 with a scale of 2. Digits
    // are required on both sides of a point, so ".5" and "5." are refused.
    bool Numero(Igualdade& igualdade) {
        bool negativo = false;
        if (t_[i_] == '-' || t_[i_] == '+') {
            negativo = t_[i_] == '-';
            ++i_;
        }
        std::uint64_t valor = 0;
        bool estourou = false;
        auto digitos = [&] {
            const std::size_t inicio = i_;
            while (!Fim() && EhDigito(t_[i_])) {
                const auto d = static_cast<std::uint64_t>(t_[i_] - '0');
                // Tests for overflow before multiplying, as the product would wrap silently. With
                // 1844674407370955161 so far, a 5 still fits in 64 bits and a 6 does not. The
                // remaining digits are still consumed.
                if (valor > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                    estourou = true;
                else
                    valor = valor * 10 + d;
                ++i_;
            }
            return i_ - inicio;
        };
        if (digitos() == 0)
            return false;
        std::size_t escala = 0;
        if (Caractere('.')) {
            escala = digitos();
            if (escala == 0)
                return false;
        }
        // "1e5" is a double, "5x" no number: both go as written.
        if (!Fim() && (EhDeNome(t_[i_]) || t_[i_] == '.'))
            return false;
        if (estourou)
            return false;
        // The type is chosen from the value without its sign, so -2147483648 is Grande although it
        // would fit 32 bits.
        const auto maiorInt = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        const auto maiorInt64 =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (escala > 0) {
            // The scale needs its own limit, because leading zeros do not enlarge the value:
            // 0.0000000000000000001 has the value 1 but a scale of 19.
            if (escala > 18 || valor > static_cast<std::uint64_t>(MaiorDecimal))
                return false;
            igualdade.tipo = TipoLiteral::Decimal;
            igualdade.escala = static_cast<short>(escala);
        } else if (valor <= maiorInt) {
            igualdade.tipo = TipoLiteral::Inteiro;
        } else if (valor <= maiorInt64) {
            igualdade.tipo = TipoLiteral::Grande;
        } else {
            return false;
        }
        // The limits above keep the value within a signed 64-bit integer, so neither the cast nor
        // the negation can overflow.
        const auto absoluto = static_cast<std::int64_t>(valor);
        igualdade.numero = negativo ? -absoluto : absoluto;
        return true;
    }

    // Only a view: the text given to the constructor must outlive the reader. Coluna and Literal
    // hand out copies, so their results do not depend on it.
    std::string_view t_;
    std::size_t i_ = 0;
};

std::string TipoDoParametro(const Igualdade& igualdade, std::string_view conjunto) {
    switch (igualdade.tipo) {
    case TipoLiteral::Inteiro:
        return "INTEGER";
    case TipoLiteral::Grande:
        return "BIGINT";
    case TipoLiteral::Decimal:
        return "NUMERIC(18," + std::to_string(igualdade.escala) + ")";
    case TipoLiteral::Texto:
        break;
    }
    // The length is counted in characters, as when the literal was read, so no string accepted
    // there exceeds the largest size. A string of 33 characters is declared as VARCHAR(128).
    std::size_t caracteres = 0;
    for (char c : igualdade.texto)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++caracteres;
    const std::size_t tamanho = caracteres <= 32 ? 32 : caracteres <= 128 ? 128 : MaiorTexto;
    return "VARCHAR(" + std::to_string(tamanho) + ") CHARACTER SET " + std::string(conjunto);
}

} // namespace

std::optional<std::vector<Igualdade>> IgualdadesDaClausula(std::string_view clausula) {
    Leitor leitor(clausula);
    leitor.Brancos();
    if (!leitor.Palavra("WHERE"))
        return std::nullopt;
    std::vector<Igualdade> igualdades;
    for (;;) {
        // Reached after WHERE and after each AND, both of which need a blank before the column. A
        // clause that ends right after either word is refused here.
        if (!leitor.Brancos())
            return std::nullopt;
        Igualdade igualdade;
        auto coluna = leitor.Coluna();
        if (!coluna)
            return std::nullopt;
        igualdade.coluna = std::move(*coluna);
        leitor.Brancos();
        if (!leitor.Caractere('='))
            return std::nullopt;
        leitor.Brancos();
        if (!leitor.Literal(igualdade))
            return std::nullopt;
        igualdades.push_back(std::move(igualdade));
        // Blanks at the end of the clause are accepted, but before AND at least one is required,
        // so 'x'AND is refused.
        const bool branco = leitor.Brancos();
        if (leitor.Fim())
            return igualdades;
        if (!branco || !leitor.Palavra("AND"))
            return std::nullopt;
    }
}

// Expects at least one equality, since an empty list would leave a bare WHERE.
// IgualdadesDaClausula never returns an empty list: it succeeds only after adding an element.
std::string ClausulaComParametros(const std::vector<Igualdade>& igualdades,
                                  std::string_view conjunto) {
    std::string clausula = "WHERE ";
    for (std::size_t i = 0; i < igualdades.size(); ++i) {
        if (i > 0)
            clausula += " AND ";
        clausula += igualdades[i].coluna + " = CAST(:V" + std::to_string(i + 1) + " AS " +
                    TipoDoParametro(igualdades[i], conjunto) + ")";
    }
    return clausula;
}

} // namespace replicorda
