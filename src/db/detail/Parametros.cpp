#include "db/detail/Parametros.h"

#include "db/ErroBanco.h"
#include "db/detail/ApiFirebird.h"

namespace replicorda::db::detail {
namespace {

void Adiciona(std::vector<char>& dpb, char tag, const std::string& valor) {
    if (valor.size() > 255)
        throw ErroBanco("A login parameter value is longer than 255 bytes");
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(valor.size()));
    dpb.insert(dpb.end(), valor.begin(), valor.end());
}

void Adiciona(std::vector<char>& dpb, char tag, const std::optional<std::string>& valor) {
    if (valor)
        Adiciona(dpb, tag, *valor);
}

} // namespace

std::vector<char> ParametrosTransacao(const OpcoesTransacao& opcoes) {
    if (opcoes.esperaMaxima < 0 || opcoes.esperaMaxima > 32767 ||
        (opcoes.esperaMaxima > 0 && opcoes.bloqueio == Bloqueio::SemEspera))
        throw ErroBanco("Invalid lock timeout of " + std::to_string(opcoes.esperaMaxima) +
                        " seconds");
    std::vector<char> tpb{isc_tpb_version3};
    switch (opcoes.isolamento) {
    case Isolamento::Padrao:
        break;
    case Isolamento::Concorrencia:
        tpb.push_back(isc_tpb_concurrency);
        break;
    case Isolamento::Consistencia:
        tpb.push_back(isc_tpb_consistency);
        break;
    case Isolamento::LeituraConfirmada:
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(isc_tpb_rec_version);
        break;
    }
    switch (opcoes.bloqueio) {
    case Bloqueio::Padrao:
        break;
    case Bloqueio::Espera:
        tpb.push_back(isc_tpb_wait);
        break;
    case Bloqueio::SemEspera:
        tpb.push_back(isc_tpb_nowait);
        break;
    }
    if (opcoes.esperaMaxima > 0) {
        tpb.push_back(isc_tpb_lock_timeout);
        tpb.push_back(4);
        for (int i = 0; i < 4; ++i)
            tpb.push_back(static_cast<char>((opcoes.esperaMaxima >> (8 * i)) & 0xFF));
    }
    switch (opcoes.acesso) {
    case Acesso::Padrao:
        break;
    case Acesso::LeituraEscrita:
        tpb.push_back(isc_tpb_write);
        break;
    case Acesso::SomenteLeitura:
        tpb.push_back(isc_tpb_read);
        break;
    }
    return tpb;
}

std::vector<char> ParametrosConexao(const OpcoesConexao& opcoes, bool utf8) {
    std::vector<char> dpb{isc_dpb_version1};
    Adiciona(dpb, isc_dpb_user_name, opcoes.usuario);
    Adiciona(dpb, isc_dpb_password, opcoes.senha);
    Adiciona(dpb, isc_dpb_lc_ctype, opcoes.conjuntoCaracteres);
    Adiciona(dpb, isc_dpb_sql_role_name, opcoes.papel);
    // Texts in UTF-8 say so: without this option the client reads them in the system's
    // character set (on Linux the locale's, which a service often runs without; on
    // Windows the ANSI code page), and an accented path or password fails or turns into
    // another one. The data's own character set is lc_ctype's, not this.
    if (utf8) {
        dpb.push_back(isc_dpb_utf8_filename);
        dpb.push_back(0);
    }
    dpb.push_back(isc_dpb_sql_dialect);
    dpb.push_back(1);
    dpb.push_back(3);
    // Only the remote client: an empty or local path must never open a file in-process.
    // One configuration parameter carries the given entries and, last, the one that keeps
    // the client remote.
    std::string texto = opcoes.configuracaoCliente;
    if (!texto.empty() && texto.back() != '\n')
        texto += '\n';
    Adiciona(dpb, isc_dpb_config, texto + "Providers=Remote");
    return dpb;
}

} // namespace replicorda::db::detail
