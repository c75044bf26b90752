/*
 * Supplies the station's name in upper case and an executable's version as text, which the
 * self-update compares with the version stored on the server.
 */
#include "service/Rotinas.h"

#include "platform/Codificacao.h"

namespace replicorda {

std::string PegaNomeComputador(const platform::Maquina& maquina) {
    auto nome = maquina.NomeComputador();
    if (!nome)
        return NomeComputadorIndisponivel;
    for (char& c : *nome)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return *nome;
}

std::string CompletaEsquerda(std::string texto, int largura, std::string_view preenchimento) {
    // An empty fill would never lengthen the text, and the loop below would not end.
    if (preenchimento.empty())
        return texto;
    while (static_cast<long>(platform::ContaCaracteres(texto)) < largura)
        texto.insert(0, preenchimento);
    return texto;
}

platform::NumerosVersao PegaVersaoArquivo(const std::filesystem::path& arquivo) {
    return platform::LeVersaoArquivo(arquivo);
}

// ConfereBaixado compares this text for equality, so the padding matters; a number wider than its
// padding keeps all its digits (build 12345 stays "12345").
std::string TextoVersao(const platform::NumerosVersao& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           CompletaEsquerda(std::to_string(v.release), 2, "0") + "." +
           CompletaEsquerda(std::to_string(v.build), 4, "0");
}

std::string VersaoArquivo(const std::filesystem::path& arquivo) {
    return TextoVersao(PegaVersaoArquivo(arquivo));
}

std::string PrefixoVersao(std::string_view versao) {
    auto primeiro = versao.find('.');
    if (primeiro == std::string_view::npos)
        return std::string(versao);
    auto segundo = versao.find('.', primeiro + 1);
    // With a single dot `segundo` is npos, and substr then keeps the whole text.
    return std::string(versao.substr(0, segundo));
}

} // namespace replicorda
