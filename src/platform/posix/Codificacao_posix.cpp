#include "platform/Codificacao.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <string>

namespace replicorda::platform {
namespace {

// Owns one iconv conversion descriptor.
class Conversor {
public:
    Conversor(const char* para, const char* de) : cd_(iconv_open(para, de)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + de + " to " +
                                     para);
    }
    ~Conversor() { iconv_close(cd_); }
    Conversor(const Conversor&) = delete;
    Conversor& operator=(const Conversor&) = delete;

    // Converts the whole input. On a sequence that cannot be converted, asks
    // `substituto` how many input bytes to skip and what to write instead.
    template <typename Substituto>
    std::string Converte(std::string_view entrada, Substituto substituto) {
        std::string saida;
        saida.reserve(entrada.size() * 2 + 4);
        char* in = const_cast<char*>(entrada.data());
        std::size_t inLeft = entrada.size();
        char buffer[1024];
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* out = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t r = iconv(cd_, &in, &inLeft, &out, &outLeft);
            saida.append(buffer, static_cast<std::size_t>(out - buffer));
            if (r != static_cast<std::size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (cut short at the end): replace and skip.
            auto [pular, texto] = substituto(std::string_view(in, inLeft));
            saida += texto;
            in += pular;
            inLeft -= pular;
        }
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &out, &outLeft);
        saida.append(buffer, static_cast<std::size_t>(out - buffer));
        return saida;
    }

private:
    iconv_t cd_;
};

// Bytes taken by the (possibly broken) UTF-8 sequence at the start of `s`: a lead byte and
// the continuation bytes that follow it, at least one byte.
std::size_t TamanhoSequenciaUtf8(std::string_view s) {
    auto b = static_cast<unsigned char>(s[0]);
    std::size_t n = b >= 0xF8 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (n > s.size())
        return s.size();
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return i;
    return n;
}

std::string Utf8DeCodigo(unsigned codigo) {
    std::string s;
    if (codigo < 0x80) {
        s += static_cast<char>(codigo);
    } else if (codigo < 0x800) {
        s += static_cast<char>(0xC0 | (codigo >> 6));
        s += static_cast<char>(0x80 | (codigo & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (codigo >> 12));
        s += static_cast<char>(0x80 | ((codigo >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (codigo & 0x3F));
    }
    return s;
}

// ASCII text reads the same in UTF-8 and in Windows-1252. Names and statement texts are
// nearly always ASCII, and opening an iconv descriptor costs far more than the copy.
bool SoAscii(std::string_view texto) {
    for (char c : texto)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

const char* NomeUtf16(OrdemBytes ordem) {
    return ordem == OrdemBytes::Little ? "UTF-16LE" : "UTF-16BE";
}

} // namespace

std::string ParaAnsi(std::string_view utf8) {
    if (SoAscii(utf8))
        return std::string(utf8);
    Conversor c("WINDOWS-1252", "UTF-8");
    return c.Converte(utf8, [](std::string_view resto) {
        auto n = TamanhoSequenciaUtf8(resto);
        // The control characters that DeAnsi gives for the code page's five undefined
        // bytes go back to those bytes, so that a file read and written keeps them.
        if (n == 2 && resto[0] == '\xC2') {
            auto b = static_cast<unsigned char>(resto[1]);
            if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
                return std::pair<std::size_t, std::string>{2, std::string(1, resto[1])};
        }
        return std::pair<std::size_t, std::string>{n, "?"};
    });
}

std::string ParaPaginaSistema(std::string_view utf8) {
    return ParaAnsi(utf8);
}

std::string DeAnsi(std::string_view ansi) {
    if (SoAscii(ansi))
        return std::string(ansi);
    Conversor c("UTF-8", "WINDOWS-1252");
    return c.Converte(ansi, [](std::string_view resto) {
        return std::pair<std::size_t, std::string>{
            1, Utf8DeCodigo(static_cast<unsigned char>(resto[0]))};
    });
}

std::string DeUtf16(std::string_view bytes, OrdemBytes ordem) {
    Conversor c("UTF-8", NomeUtf16(ordem));
    return c.Converte(bytes, [](std::string_view resto) {
        return std::pair<std::size_t, std::string>{resto.size() < 2 ? resto.size() : 2, "?"};
    });
}

std::string ParaUtf16(std::string_view utf8, OrdemBytes ordem) {
    Conversor c(NomeUtf16(ordem), "UTF-8");
    std::string interrogacao =
        ordem == OrdemBytes::Little ? std::string("?\0", 2) : std::string("\0?", 2);
    return c.Converte(utf8, [&](std::string_view resto) {
        return std::pair<std::size_t, std::string>{TamanhoSequenciaUtf8(resto), interrogacao};
    });
}

} // namespace replicorda::platform
