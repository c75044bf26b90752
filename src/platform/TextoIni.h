#pragma once
// The text of an INI file as the profile functions understand it, held in memory: read a
// key, change or add one, and give the bytes back in the file's own encoding. Shared by the
// backends: POSIX reads every file through it, Windows the UTF-8 files that its profile
// functions would take for ANSI text.
//
// Encodings: UTF-16 and UTF-8 with a byte-order mark; UTF-8 without one when the bytes are
// valid UTF-8 holding some byte above 127 (a file saved by a Linux editor); Windows-1252
// otherwise (pure ASCII included). A write keeps the file's encoding and every other line
// (keys, sections, comments, line ends) as it was.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replicorda::platform {

class TextoIni {
public:
    // The bytes of a file; empty for a file that does not exist yet.
    explicit TextoIni(std::string_view bytes);

    // Whether the bytes are UTF-8, with or without a byte-order mark.
    static bool EhUtf8(std::string_view bytes);

    // The key's value (UTF-8), trimmed and without enclosing quotes, cut at `maximo`
    // characters; nothing when the section or key is missing.
    std::optional<std::string> Le(std::string_view secao, std::string_view chave,
                                  std::size_t maximo) const;
    // Sets the key, adding the section or key when missing; false when the key already
    // held that value, and nothing changed.
    bool Escreve(std::string_view secao, std::string_view chave, std::string_view valor);
    // The whole file in its encoding (a new file: Windows-1252).
    std::string Bytes() const;

private:
    enum class Formato { Ansi, Utf8SemMarca, Utf8ComMarca, Utf16Little, Utf16Big };
    struct Linha {
        std::string texto; // UTF-8, without its line end
        std::string fim;   // "\r\n", "\n", "\r" or "" (last line without an end)
    };
    struct Achada {
        std::optional<std::size_t> linhaChave;
        // The last non-blank line of the first matching section (its header at least).
        std::optional<std::size_t> ultimaLinhaSecao;
    };
    Achada Procura(std::string_view secao, std::string_view chave) const;

    Formato formato_ = Formato::Ansi;
    std::vector<Linha> linhas_;
};

} // namespace replicorda::platform
