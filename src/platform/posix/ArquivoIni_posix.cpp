#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <vector>

namespace replicorda::plataforma {
namespace {

enum class Formato { Ansi, Utf8ComMarca, Utf16Little, Utf16Big };

struct Linha {
    std::string texto; // UTF-8, without its line end
    std::string fim;   // "\r\n", "\n", "\r" or "" (last line without an end)
};

struct Conteudo {
    Formato formato = Formato::Ansi;
    std::vector<Linha> linhas;
};

bool EhBranco(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view Apara(std::string_view s) {
    while (!s.empty() && EhBranco(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && EhBranco(s.back()))
        s.remove_suffix(1);
    return s;
}

// Upper-cases the letters that Windows-1252 holds in both cases, so that names such as
// "COMUNICAÇÃO" and "comunicação" match as they do for the Windows profile functions.
std::u32string Dobra(std::string_view utf8) {
    std::u32string r;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t n;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if (b >= 0xC0 && b < 0xE0 && i + 1 < utf8.size()) {
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            n = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < utf8.size()) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            n = 3;
        } else {
            c = b;
            n = 1;
        }
        if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c -= 0x20;
        else if (c == 0xFF)
            c = 0x178;
        else if (c == 0x161 || c == 0x153 || c == 0x17E)
            c -= 1;
        r += c;
        i += n;
    }
    return r;
}

bool MesmoNome(std::string_view a, std::string_view b) {
    return Dobra(a) == Dobra(b);
}

// The name of a section header line, or nothing when the line is not a header.
std::optional<std::string_view> NomeSecao(std::string_view linha) {
    linha = Apara(linha);
    if (linha.empty() || linha.front() != '[')
        return std::nullopt;
    linha.remove_prefix(1);
    auto fecha = linha.find(']');
    return Apara(linha.substr(0, fecha));
}

struct ChaveValor {
    std::string_view chave;
    std::string_view valor;
};

std::optional<ChaveValor> LeChave(std::string_view linha) {
    linha = Apara(linha);
    if (linha.empty() || linha.front() == ';' || linha.front() == '[')
        return std::nullopt;
    auto igual = linha.find('=');
    if (igual == std::string_view::npos)
        return ChaveValor{linha, {}};
    return ChaveValor{Apara(linha.substr(0, igual)), Apara(linha.substr(igual + 1))};
}

Conteudo Decodifica(const std::string& bytes) {
    Conteudo c;
    std::string texto;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        c.formato = Formato::Utf16Little;
        texto = DeUtf16(std::string_view(bytes).substr(2), OrdemBytes::Little);
    } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        c.formato = Formato::Utf16Big;
        texto = DeUtf16(std::string_view(bytes).substr(2), OrdemBytes::Big);
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        c.formato = Formato::Utf8ComMarca;
        texto = bytes.substr(3);
    } else {
        texto = DeAnsi(bytes);
    }
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        auto fim = texto.find_first_of("\r\n", inicio);
        if (fim == std::string::npos) {
            c.linhas.push_back({texto.substr(inicio), ""});
            break;
        }
        std::size_t tamanhoFim = texto.compare(fim, 2, "\r\n") == 0 ? 2 : 1;
        c.linhas.push_back({texto.substr(inicio, fim - inicio), texto.substr(fim, tamanhoFim)});
        inicio = fim + tamanhoFim;
    }
    return c;
}

std::string Codifica(const Conteudo& c) {
    std::string texto;
    for (const auto& l : c.linhas)
        texto += l.texto + l.fim;
    switch (c.formato) {
    case Formato::Utf16Little:
        return "\xFF\xFE" + ParaUtf16(texto, OrdemBytes::Little);
    case Formato::Utf16Big:
        return "\xFE\xFF" + ParaUtf16(texto, OrdemBytes::Big);
    case Formato::Utf8ComMarca:
        return "\xEF\xBB\xBF" + texto;
    case Formato::Ansi:
        break;
    }
    return ParaAnsi(texto);
}

std::string CortaCaracteres(std::string_view s, std::size_t maximo) {
    std::size_t caracteres = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && caracteres++ == maximo)
            return std::string(s.substr(0, i));
    }
    return std::string(s);
}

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
        auto conteudo = Decodifica(*bytes);
        auto achada = Procura(conteudo, secao, chave);
        if (!achada.linhaChave)
            return std::string(padrao);
        auto valor = LeChave(conteudo.linhas[*achada.linhaChave].texto)->valor;
        if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
            valor.back() == valor.front())
            valor = valor.substr(1, valor.size() - 2);
        return CortaCaracteres(valor, TamanhoMaximoValor);
    }

    void EscreveTexto(std::string_view secao, std::string_view chave,
                      std::string_view valor) override {
        Conteudo conteudo;
        try {
            if (auto bytes = LeArquivo(caminho_))
                conteudo = Decodifica(*bytes);
        } catch (const ErroEntradaSaida&) {
            throw ErroEscritaIni(caminho_);
        }
        std::string fimPadrao = "\r\n";
        for (const auto& l : conteudo.linhas)
            if (!l.fim.empty()) {
                fimPadrao = l.fim;
                break;
            }

        auto achada = Procura(conteudo, secao, chave);
        auto& linhas = conteudo.linhas;
        if (achada.linhaChave) {
            auto& linha = linhas[*achada.linhaChave];
            linha.texto = std::string(LeChave(linha.texto)->chave) + "=" + std::string(valor);
        } else {
            Linha nova{std::string(chave) + "=" + std::string(valor), fimPadrao};
            if (!linhas.empty() && linhas.back().fim.empty())
                linhas.back().fim = fimPadrao;
            if (achada.ultimaLinhaSecao) {
                linhas.insert(linhas.begin() + static_cast<long>(*achada.ultimaLinhaSecao) + 1,
                              nova);
            } else {
                if (!linhas.empty() && !Apara(linhas.back().texto).empty())
                    linhas.push_back({"", fimPadrao});
                linhas.push_back({"[" + std::string(secao) + "]", fimPadrao});
                linhas.push_back(nova);
            }
        }
        try {
            GravaArquivo(caminho_, Codifica(conteudo));
        } catch (const ErroEntradaSaida&) {
            throw ErroEscritaIni(caminho_);
        }
    }

private:
    struct Achada {
        std::optional<std::size_t> linhaChave;
        // The last non-blank line of the first matching section (its header at least).
        std::optional<std::size_t> ultimaLinhaSecao;
    };

    static Achada Procura(const Conteudo& c, std::string_view secao, std::string_view chave) {
        Achada achada;
        bool dentro = false; // in the first section of that name
        for (std::size_t i = 0; i < c.linhas.size(); ++i) {
            const auto& texto = c.linhas[i].texto;
            if (auto nome = NomeSecao(texto)) {
                // Only the first section of that name counts, as for the profile functions.
                if (dentro)
                    return achada;
                dentro = MesmoNome(*nome, secao);
                if (dentro)
                    achada.ultimaLinhaSecao = i;
                continue;
            }
            if (!dentro)
                continue;
            if (!Apara(texto).empty())
                achada.ultimaLinhaSecao = i;
            auto kv = LeChave(texto);
            if (kv && MesmoNome(kv->chave, chave)) {
                achada.linhaChave = i;
                return achada;
            }
        }
        return achada;
    }

    std::filesystem::path caminho_;
};

} // namespace

std::unique_ptr<ArquivoIni> AbreArquivoIni(const std::filesystem::path& caminho) {
    return std::make_unique<ArquivoIniPosix>(caminho);
}

} // namespace replicorda::plataforma
