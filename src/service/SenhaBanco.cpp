#include "service/SenhaBanco.h"

#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Transacao.h"
#include "platform/Codificacao.h"
#include "service/EnderecoBanco.h"

#include <stdexcept>

namespace replicorda {
namespace {

// UTF-16 code units of a UTF-8 text, as the system's strings hold them.
std::u16string Utf16(std::string_view utf8) {
    std::string bytes = platform::ParaUtf16(utf8, platform::OrdemBytes::Little);
    std::u16string unidades;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        unidades += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return unidades;
}

unsigned SomaChave(std::string_view chave) {
    unsigned soma = 0;
    for (char16_t u : Utf16(chave))
        soma += u;
    return soma & 0xFF;
}

} // namespace

std::string DecodificaSenha(std::string_view guardada, std::string_view chave) {
    const unsigned s = SomaChave(chave);
    std::string bytes;
    for (char16_t u : Utf16(guardada))
        bytes += static_cast<char>((s - (u & 0xFFu) - 1) & 0xFFu);
    return platform::DeAnsi(bytes);
}

std::string CodificaSenha(std::string_view senha, std::string_view chave) {
    const unsigned s = SomaChave(chave);
    if (platform::DeAnsi(platform::ParaAnsi(senha)) != senha)
        throw std::invalid_argument(
            "The password holds a character that Windows-1252 cannot represent");
    std::string guardada;
    std::size_t posicao = 0;
    for (unsigned char b : platform::ParaAnsi(senha)) {
        ++posicao;
        unsigned c = (s - b - 1) & 0xFFu;
        // The stored character must be one whose Unicode code has c as its low 8 bits
        // and that a Windows-1252 column holds: c itself, except in 0x80..0x9F, where
        // only U+0192 (ƒ) has such a code.
        std::string caractere;
        if (c == 0x92)
            caractere = platform::DeAnsi("\x83");
        else if (c != 0 && (c < 0x80 || c > 0x9F))
            caractere = platform::DeAnsi(std::string(1, static_cast<char>(c)));
        else
            throw std::invalid_argument("Character " + std::to_string(posicao) +
                                        " of the password cannot be stored with this key");
        guardada += caractere;
    }
    return guardada;
}

std::string PegaSenhaBanco(const std::string& host, const std::string& porta,
                           const Configuracao& configuracao) {
    std::string guardada;
    {
        db::Conexao cofre;
        db::Transacao transacao(cofre, {});
        cofre.DefineTransacaoPadrao(transacao);
        try {
            cofre.DefineOpcoes({.usuario = configuracao.usuarioCofre,
                                .senha = configuracao.senhaCofre,
                                .conjuntoCaracteres = "WIN1252",
                                .configuracaoCliente = configuracao.configuracaoCliente});
            cofre.DefineTexto(host + "/" + porta + ":Senha_Gestaro");
            cofre.Abre();
            db::Consulta consulta(cofre);
            consulta.Adiciona("SELECT SENHA FROM SENHAS");
            consulta.Abre();
            guardada = consulta.Texto(0);
        } catch (const std::exception&) {
            // Whatever went wrong, the fallback password is tried: a refused login then
            // shows on the server connection, where it is logged.
            guardada.clear();
        }
        cofre.ForcaFecha(db::AoFechar::Confirma);
    }
    if (guardada.empty())
        return configuracao.senhaPadrao;
    return DecodificaSenha(guardada, configuracao.chaveSenha);
}

AcessoServidor PegaAcessoServidor(const std::filesystem::path& pasta,
                                  const Configuracao& configuracao) {
    const auto servidor = LeEnderecoSysemp(pasta, true);
    return {servidor.Texto(), PegaSenhaBanco(servidor.host, servidor.porta, configuracao)};
}

} // namespace replicorda
