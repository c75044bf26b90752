/*
 * Reads and edits INI text while keeping its encoding and untouched lines as they were. The
 * constructor detects the encoding, converts the text to UTF-8 and splits it into lines that each
 * keep their own line end; Bytes joins them and converts back. Le and Escreve both locate their
 * line through Procura, so they agree on which section and key count. Escreve changes only the
 * lines in memory, and its result tells whether anything changed.
 */
#include "platform/TextoIni.h"

#include "platform/Codificacao.h"
#include "texto/Texto.h"

namespace replicorda::platform {
namespace {

// The name of a section header line, or nothing when the line is not a header.
std::optional<std::string_view> NomeSecao(std::string_view linha) {
    linha = texto::AparaEspacosIni(linha);
    if (linha.empty() || linha.front() != '[')
        return std::nullopt;
    linha.remove_prefix(1);
    // Without a closing bracket fecha is npos and substr takes the whole rest, so "[Dados" still
    // names the section Dados. Text after the bracket is ignored.
    auto fecha = linha.find(']');
    return texto::AparaEspacosIni(linha.substr(0, fecha));
}

// Both members are views into the line given to LeChave and must not outlive it or a change to it.
struct ChaveValor {
    std::string_view chave;
    std::string_view valor;
};

std::optional<ChaveValor> LeChave(std::string_view linha) {
    linha = texto::AparaEspacosIni(linha);
    if (linha.empty() || linha.front() == ';' || linha.front() == '[')
        return std::nullopt;
    auto igual = linha.find('=');
    // A line without an equals sign counts as a key with an empty value.
    if (igual == std::string_view::npos)
        return ChaveValor{linha, {}};
    return ChaveValor{texto::AparaEspacosIni(linha.substr(0, igual)),
                      texto::AparaEspacosIni(linha.substr(igual + 1))};
}

// A key line's value as the profile functions read it: trimmed, enclosing quotes removed.
std::string_view ValorLido(std::string_view linha) {
    // The line must be a key line, because the optional is dereferenced unchecked; callers pass
    // lines that Procura found.
    auto valor = LeChave(linha)->valor;
    // The size test keeps a lone quote from matching itself. One matching pair is removed, so
    // "abc" loses its quotes but "abc' keeps both.
    if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
        valor.back() == valor.front())
        valor = valor.substr(1, valor.size() - 2);
    return valor;
}

std::string CortaCaracteres(std::string_view s, std::size_t maximo) {
    std::size_t caracteres = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only bytes that start a UTF-8 character are counted, so the cut never splits one: "ação"
        // with a maximum of 2 stops at byte 3 and gives "aç".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && caracteres++ == maximo)
            return std::string(s.substr(0, i));
    }
    return std::string(s);
}

constexpr std::string_view MarcaUtf8 = "\xEF\xBB\xBF";

bool ComMarcaUtf8(std::string_view bytes) {
    return bytes.substr(0, 3) == MarcaUtf8;
}

} // namespace

bool TextoIni::EhUtf8(std::string_view bytes) {
    return ComMarcaUtf8(bytes) || EhUtf8NaoAscii(bytes);
}

TextoIni::TextoIni(std::string_view bytes) {
    std::string texto;
    // Byte order marks are tested first and stripped from the text; formato_ remembers which one
    // Bytes has to put back.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        formato_ = Formato::Utf16Little;
        texto = DeUtf16(bytes.substr(2), OrdemBytes::Little);
    } else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        formato_ = Formato::Utf16Big;
        texto = DeUtf16(bytes.substr(2), OrdemBytes::Big);
    } else if (ComMarcaUtf8(bytes)) {
        formato_ = Formato::Utf8ComMarca;
        texto = bytes.substr(3);
    } else if (EhUtf8NaoAscii(bytes)) {
        formato_ = Formato::Utf8SemMarca;
        texto = bytes;
    } else {
        texto = DeAnsi(bytes);
    }
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        auto fim = texto.find_first_of("\r\n", inicio);
        if (fim == std::string::npos) {
            // A last line without a line end is stored with an empty one, so that Bytes does not
            // add any.
            linhas_.push_back({texto.substr(inicio), ""});
            break;
        }
        // "\r\n" counts as one line end, a lone "\r" or "\n" as one too. At the end of the text
        // compare sees a single character and gives 1.
        std::size_t tamanhoFim = texto.compare(fim, 2, "\r\n") == 0 ? 2 : 1;
        linhas_.push_back({texto.substr(inicio, fim - inicio), texto.substr(fim, tamanhoFim)});
        inicio = fim + tamanhoFim;
    }
}

std::string TextoIni::Bytes() const {
    std::string texto;
    for (const auto& l : linhas_)
        texto += l.texto + l.fim;
    switch (formato_) {
    case Formato::Utf16Little:
        return "\xFF\xFE" + ParaUtf16(texto, OrdemBytes::Little);
    case Formato::Utf16Big:
        return "\xFE\xFF" + ParaUtf16(texto, OrdemBytes::Big);
    case Formato::Utf8ComMarca:
        return std::string(MarcaUtf8) + texto;
    case Formato::Utf8SemMarca:
        return texto;
    case Formato::Ansi:
        break;
    }
    return ParaAnsi(texto);
}

std::optional<std::string> TextoIni::Le(std::string_view secao, std::string_view chave,
                                        std::size_t maximo) const {
    auto achada = Procura(secao, chave);
    if (!achada.linhaChave)
        return std::nullopt;
    // A key that exists without a value gives an empty string, not nothing. The maximum applies
    // after the quotes are removed.
    return CortaCaracteres(ValorLido(linhas_[*achada.linhaChave].texto), maximo);
}

bool TextoIni::Escreve(std::string_view secao, std::string_view chave, std::string_view valor) {
    // New lines take the first line end found in the text, or "\r\n" when it has none.
    std::string fimPadrao = "\r\n";
    for (const auto& l : linhas_)
        if (!l.fim.empty()) {
            fimPadrao = l.fim;
            break;
        }
    auto achada = Procura(secao, chave);
    if (achada.linhaChave) {
        auto& linha = linhas_[*achada.linhaChave];
        // Compared as Le would see it: a line `Porta = "5"` already holds 5 and stays untouched,
        // spacing and quotes included.
        if (ValorLido(linha.texto) == valor)
            return false;
        // The key keeps its existing spelling, but indentation, blanks around the equals sign and
        // old quotes go. The right side is built in full before the assignment, as the key is a
        // view into this same text.
        linha.texto = std::string(LeChave(linha.texto)->chave) + "=" + std::string(valor);
        return true;
    }
    Linha nova{std::string(chave) + "=" + std::string(valor), fimPadrao};
    // Without this, a line added after an unterminated last line would run into it.
    if (!linhas_.empty() && linhas_.back().fim.empty())
        linhas_.back().fim = fimPadrao;
    if (achada.ultimaLinhaSecao) {
        // Inserting after the section's last non-blank line keeps the blank lines before the next
        // header: in "[A]", "x=1", "", "[B]" a new key of A lands at index 2.
        linhas_.insert(linhas_.begin() + static_cast<long>(*achada.ultimaLinhaSecao) + 1, nova);
    } else {
        // A new section is set off by one blank line, unless the text is empty or already ends in
        // a blank line.
        if (!linhas_.empty() && !texto::AparaEspacosIni(linhas_.back().texto).empty())
            linhas_.push_back({"", fimPadrao});
        linhas_.push_back({"[" + std::string(secao) + "]", fimPadrao});
        linhas_.push_back(nova);
    }
    return true;
}

TextoIni::Achada TextoIni::Procura(std::string_view secao, std::string_view chave) const {
    Achada achada;
    bool dentro = false; // in the first section of that name
    for (std::size_t i = 0; i < linhas_.size(); ++i) {
        const auto& texto = linhas_[i].texto;
        if (auto nome = NomeSecao(texto)) {
            // Only the first section of that name counts, as for the profile functions.
            if (dentro)
                return achada;
            dentro = texto::MesmoNomeWindows1252(*nome, secao);
            // The header itself counts, so a section without keys still gives Escreve a place to
            // insert.
            if (dentro)
                achada.ultimaLinhaSecao = i;
            continue;
        }
        if (!dentro)
            continue;
        // Comment lines move this mark too; blank ones don't.
        if (!texto::AparaEspacosIni(texto).empty())
            achada.ultimaLinhaSecao = i;
        auto kv = LeChave(texto);
        if (kv && texto::MesmoNomeWindows1252(kv->chave, chave)) {
            // The first of several equal keys wins, for reading and writing alike.
            achada.linhaChave = i;
            return achada;
        }
    }
    return achada;
}

} // namespace replicorda::platform
