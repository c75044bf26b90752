/*
 * Reads a database's host, port and path from SYSEMP.DAT and words the origin of a connection
 * string, both taking the section name from one mapping of the `servidor` flag.
 */
#include "service/EnderecoBanco.h"

#include "platform/ArquivoIni.h"
#include "platform/Codificacao.h"

namespace replicorda {

namespace {

const char* Secao(bool servidor) {
    return servidor ? "COMUNICAÇÃO SERVIDOR" : "COMUNICAÇÃO PAF-ECF";
}

} // namespace

std::string OrigemEndereco(const std::filesystem::path& pasta, bool servidor,
                           const std::string& texto) {
    return "Conexão " + texto + " de " + platform::TextoDeCaminho(pasta / "SYSEMP.DAT") + " [" +
           Secao(servidor) + "]";
}

EnderecoBanco LeEnderecoSysemp(const std::filesystem::path& pasta, bool servidor) {
    auto ini = platform::AbreArquivoIni(pasta / "SYSEMP.DAT");
    const char* secao = Secao(servidor);
    // With all three keys missing the result is still usable as text: Texto() gives "/3050:".
    return {ini->LeTexto(secao, "Host", ""), ini->LeTexto(secao, "Porta", "3050"),
            ini->LeTexto(secao, "Base", "")};
}

} // namespace replicorda
