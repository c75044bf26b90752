// Connection settings: where the two databases are, the server password, and the
// activity-log switch.

#include "Principal.h"
#include "SenhaBanco.h"
#include "platform/ArquivoIni.h"

namespace replicorda {
namespace {

// Texto() builds the Firebird connection string as host/port:database, so host "srv", porta "3050"
// and base "dados" give "srv/3050:dados".
struct DadosConexao {
    std::string base, host, porta;
    std::string Texto() const { return host + "/" + porta + ":" + base; }
};

// A missing key raises no error here: base and host come back empty and porta becomes "3050", so
// callers get a complete struct either way.
DadosConexao LeSysemp(const std::filesystem::path& pasta, const char* secao) {
    auto ini = platform::AbreArquivoIni(pasta / "SYSEMP.DAT");
    DadosConexao d;
    d.base = ini->LeTexto(secao, "Base", "");
    d.host = ini->LeTexto(secao, "Host", "");
    d.porta = ini->LeTexto(secao, "Porta", "3050");
    return d;
}

} // namespace

std::string TTavReplicorda::PegaDadosPDV() {
    auto pdv = LeSysemp(Maquina().PastaExecutavel(), "COMUNICAÇÃO PAF-ECF");
    auto ini = platform::AbreArquivoIni(ArquivoEstacao());
    logs_.DefineLogAtividades(ini->LeBooleano(SecaoReplicorda, ChaveLogAtividades, false));
    // Writes back the value just put in force, so a station file without the key gains it, set to
    // false, ready to be edited.
    ini->EscreveBooleano(SecaoReplicorda, ChaveLogAtividades, logs_.LogAtividades());
    return pdv.Texto();
}

std::string TTavReplicorda::PegaDadosServidor() {
    Log().GravaAtividade("Pegando Dados do Servidor");
    auto servidor = LeSysemp(Maquina().PastaExecutavel(), "COMUNICAÇÃO SERVIDOR");
    // LoginServidor() builds its password entry from this member, so this method has to run before
    // it.
    SenhaServidor = PegaSenhaBanco(servidor.host, servidor.porta, configuracao_);
    return servidor.Texto();
}

std::vector<std::string> TTavReplicorda::LoginServidor() const {
    return {"user_name=ZAVRE", "password=" + SenhaServidor, "lc_ctype=WIN1252"};
}

} // namespace replicorda
