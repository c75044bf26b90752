// Connection settings: where the two databases are, the server password, and the
// activity-log switch.

#include "platform/ArquivoIni.h"
#include "service/EnderecoBanco.h"
#include "service/Principal.h"
#include "service/SenhaBanco.h"

namespace replicorda {

// Reads where this station's PDV database is and whether activities are logged, then the server's
// address and password. Each method returns the address as text and keeps the rest in the object.
std::string TTavReplicorda::PegaDadosPDV() {
    auto pdv = LeEnderecoSysemp(Maquina().PastaExecutavel(), false);
    auto ini = platform::AbreArquivoIni(ArquivoEstacao());
    logs_.DefineLogAtividades(ini->LeBooleano(SecaoReplicorda, ChaveLogAtividades, false));
    // Written back so that the key stands in the file even when the default applied.
    ini->EscreveBooleano(SecaoReplicorda, ChaveLogAtividades, logs_.LogAtividades());
    return pdv.Texto();
}

std::string TTavReplicorda::PegaDadosServidor() {
    Log().GravaAtividade("Pegando Dados do Servidor");
    auto acesso = PegaAcessoServidor(Maquina().PastaExecutavel(), configuracao_);
    campos_.SenhaServidor = acesso.senha;
    return acesso.texto;
}

} // namespace replicorda
