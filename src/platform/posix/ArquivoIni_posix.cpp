#include "platform/ArquivoIni.h"
#include "platform/Arquivos.h"
#include "platform/Codificacao.h"
#include "platform/Texto.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace replicorda::platform {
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

// The name of a section header line, or nothing when the line is not a header.
std::optional<std::string_view> NomeSecao(std::string_view linha) {
    linha = AparaEspacosIni(linha);
    if (linha.empty() || linha.front() != '[')
        return std::nullopt;
    linha.remove_prefix(1);
    auto fecha = linha.find(']');
    return AparaEspacosIni(linha.substr(0, fecha));
}

struct ChaveValor {
    std::string_view chave;
    std::string_view valor;
};

std::optional<ChaveValor> LeChave(std::string_view linha) {
    linha = AparaEspacosIni(linha);
    if (linha.empty() || linha.front() == ';' || linha.front() == '[')
        return std::nullopt;
    auto igual = linha.find('=');
    if (igual == std::string_view::npos)
        return ChaveValor{linha, {}};
    return ChaveValor{AparaEspacosIni(linha.substr(0, igual)),
                      AparaEspacosIni(linha.substr(igual + 1))};
}

// A key line's value as the profile functions read it: trimmed, enclosing quotes removed.
std::string_view ValorLido(std::string_view linha) {
    auto valor = LeChave(linha)->valor;
    if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
        valor.back() == valor.front())
        valor = valor.substr(1, valor.size() - 2);
    return valor;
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

// Owns a temporary file beside the one it will replace; removes it unless it was renamed.
class ArquivoTemporario {
public:
    explicit ArquivoTemporario(const std::filesystem::path& destino) {
        RemoveTemporariosAbandonados(destino);
        const auto pasta = destino.parent_path();
        std::random_device aleatorio;
        for (int tentativa = 0; tentativa < 100 && fd_ < 0; ++tentativa) {
            caminho_ = pasta / ("." + destino.filename().string() + "." +
                                std::to_string(::getpid()) + "." + std::to_string(aleatorio()));
            // Created with the mode a new file gets (the umask applies), so that a file
            // written for the first time is made as before.
            fd_ = ::open(caminho_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
    }
    ~ArquivoTemporario() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!renomeado_)
            ::unlink(caminho_.c_str());
    }
    ArquivoTemporario(const ArquivoTemporario&) = delete;
    ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;

    // Writes `bytes`, gives the file the owner and mode of `destino` (when it exists),
    // flushes it to the disk and renames it over `destino`. False on any failure.
    bool Substitui(const std::filesystem::path& destino, std::string_view bytes) {
        if (fd_ < 0)
            return false;
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        struct stat atual {};
        if (::stat(destino.c_str(), &atual) == 0) {
            // Only root can give the file away; the mode is what matters otherwise.
            if (::fchown(fd_, atual.st_uid, atual.st_gid) != 0 && errno != EPERM)
                return false;
            if (::fchmod(fd_, atual.st_mode & 07777) != 0)
                return false;
        }
        if (::fsync(fd_) != 0)
            return false;
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return false;
        if (::rename(caminho_.c_str(), destino.c_str()) != 0)
            return false;
        renomeado_ = true;
        // The rename itself reaches the disk with the folder.
        const auto pasta =
            destino.parent_path().empty() ? std::filesystem::path(".") : destino.parent_path();
        int dir = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    std::filesystem::path caminho_;
    int fd_ = -1;
    bool renomeado_ = false;
};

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
        return CortaCaracteres(ValorLido(conteudo.linhas[*achada.linhaChave].texto),
                               TamanhoMaximoValor);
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
            // The key already holds this value, however it is spaced or quoted: the file
            // stays untouched.
            if (ValorLido(linha.texto) == valor)
                return;
            linha.texto = std::string(LeChave(linha.texto)->chave) + "=" + std::string(valor);
        } else {
            Linha nova{std::string(chave) + "=" + std::string(valor), fimPadrao};
            if (!linhas.empty() && linhas.back().fim.empty())
                linhas.back().fim = fimPadrao;
            if (achada.ultimaLinhaSecao) {
                linhas.insert(linhas.begin() + static_cast<long>(*achada.ultimaLinhaSecao) + 1,
                              nova);
            } else {
                if (!linhas.empty() && !AparaEspacosIni(linhas.back().texto).empty())
                    linhas.push_back({"", fimPadrao});
                linhas.push_back({"[" + std::string(secao) + "]", fimPadrao});
                linhas.push_back(nova);
            }
        }
        // A new file beside the old one, renamed over it: a power cut leaves the one or
        // the other, never half a file.
        ArquivoTemporario novo(caminho_);
        if (!novo.Substitui(caminho_, Codifica(conteudo)))
            throw ErroEscritaIni(caminho_);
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
                dentro = MesmoNomeWindows1252(*nome, secao);
                if (dentro)
                    achada.ultimaLinhaSecao = i;
                continue;
            }
            if (!dentro)
                continue;
            if (!AparaEspacosIni(texto).empty())
                achada.ultimaLinhaSecao = i;
            auto kv = LeChave(texto);
            if (kv && MesmoNomeWindows1252(kv->chave, chave)) {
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

} // namespace replicorda::platform
