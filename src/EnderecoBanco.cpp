/*
 * Reads a database address from SYSEMP.DAT, choosing the server's or the PDV's section; a missing
 * port becomes 3050, a missing host or path an empty text.
 */
#include "EnderecoBanco.h"

#include "platform/ArquivoIni.h"

namespace replicorda {

EnderecoBanco LeEnderecoSysemp(const std::filesystem::path& pasta, bool servidor) {
    auto ini = platform::AbreArquivoIni(pasta / "SYSEMP.DAT");
    const char* secao = servidor ? "COMUNICAÇÃO SERVIDOR" : "COMUNICAÇÃO PAF-ECF";
    return {ini->LeTexto(secao, "Host", ""), ini->LeTexto(secao, "Porta", "3050"),
            ini->LeTexto(secao, "Base", "")};
}

} // namespace replicorda
