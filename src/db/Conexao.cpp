#include "db/Conexao.h"

#include "db/ComandoSql.h"
#include "db/ErroBanco.h"
#include "db/TextoSql.h"
#include "db/Transacao.h"
#include "db/detail/ApiFirebird.h"
#include "platform/Localidade.h"
#include "platform/Texto.h"

#include <algorithm>

namespace replicorda::db {
namespace {

struct ParametroLogin {
    const char* nome;
    char tag;
};

constexpr ParametroLogin ParametrosLogin[] = {{"user_name", isc_dpb_user_name},
                                              {"password", isc_dpb_password},
                                              {"lc_ctype", isc_dpb_lc_ctype},
                                              {"sql_role_name", isc_dpb_sql_role_name}};

void Adiciona(std::vector<char>& dpb, char tag, const std::string& valor) {
    if (valor.size() > 255)
        throw ErroBanco("A login parameter value is longer than 255 bytes");
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(valor.size()));
    dpb.insert(dpb.end(), valor.begin(), valor.end());
}

// The connection string and the login lines as the client is handed them: all in the form
// it reads without being told (Windows' ANSI code page) when every one of them fits it,
// otherwise all as UTF-8, which the DPB then declares (one option covers every text).
struct TextosCliente {
    std::string caminho;
    std::vector<std::string> linhas;
    bool utf8 = true;
};

TextosCliente TextosParaCliente(const std::string& caminho,
                                const std::vector<std::string>& linhas) {
    TextosCliente convertidos;
    auto texto = platform::TextoNaPaginaDoCliente(caminho);
    if (!texto)
        return {caminho, linhas, true};
    convertidos.caminho = std::move(*texto);
    for (const auto& linha : linhas) {
        auto convertida = platform::TextoNaPaginaDoCliente(linha);
        if (!convertida)
            return {caminho, linhas, true};
        convertidos.linhas.push_back(std::move(*convertida));
    }
    convertidos.utf8 = false;
    return convertidos;
}

std::vector<char> MontaDpb(const std::vector<std::string>& linhas, const std::string& configuracao,
                           bool utf8) {
    std::vector<char> dpb{isc_dpb_version1};
    for (const auto& linha : linhas) {
        auto igual = linha.find('=');
        std::string nome = linha.substr(0, igual);
        // Names as in the client's own lists: any letter case, "isc_dpb_" optional.
        std::string_view curto = nome;
        if (curto.size() > 8 && platform::MesmoNomeAscii(curto.substr(0, 8), "isc_dpb_"))
            curto.remove_prefix(8);
        auto it =
            std::find_if(std::begin(ParametrosLogin), std::end(ParametrosLogin),
                         [&](const auto& p) { return platform::MesmoNomeAscii(curto, p.nome); });
        if (igual == std::string::npos || it == std::end(ParametrosLogin))
            throw ErroBanco("Unknown login parameter '" + nome + "'");
        Adiciona(dpb, it->tag, linha.substr(igual + 1));
    }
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
    std::string texto = configuracao;
    if (!texto.empty() && texto.back() != '\n')
        texto += '\n';
    Adiciona(dpb, isc_dpb_config, texto + "Providers=Remote");
    return dpb;
}

} // namespace

Conexao::~Conexao() {
    ForcaFecha();
    for (auto* comando : comandos_)
        comando->EsqueceConexao();
    for (auto* transacao : transacoes_)
        transacao->EsqueceConexao();
}

void Conexao::DefineTexto(const std::string& texto) {
    if (texto == texto_)
        return;
    if (Aberta())
        throw ErroBanco("Cannot change the connection string of an open connection");
    texto_ = texto;
}

Transacao& Conexao::TransacaoPadrao() const {
    if (!padrao_)
        throw ErroBanco("The connection has no default transaction");
    return *padrao_;
}

void Conexao::Abre() {
    if (Aberta())
        return;
    // The client reads a path in the locale's character set even when told it is UTF-8.
    platform::UsaCaracteresUtf8();
    const auto textos = TextosParaCliente(texto_, parametros_);
    auto dpb = MontaDpb(textos.linhas, configuracao_, textos.utf8);
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    if (isc_attach_database(status, static_cast<short>(textos.caminho.size()),
                            textos.caminho.c_str(), &handle, static_cast<short>(dpb.size()),
                            dpb.data())) {
        ISC_STATUS_ARRAY ignorado;
        if (handle)
            isc_detach_database(ignorado, &handle);
        throw ErroBanco(status);
    }
    handle_ = handle;
}

void Conexao::Fecha(AoFechar ativas) {
    if (!Aberta())
        return;
    try {
        Encerra(false, ativas);
    } catch (...) {
        ForcaFecha(ativas);
        throw;
    }
}

void Conexao::ForcaFecha(AoFechar ativas) noexcept {
    if (Aberta())
        Encerra(true, ativas);
}

void Conexao::Encerra(bool forcado, AoFechar ativas) {
    for (auto* comando : comandos_)
        if (comando->EhConsulta() && comando->Aberta()) {
            if (forcado) {
                try {
                    comando->Fecha();
                } catch (...) {
                }
            } else {
                comando->Fecha();
            }
        }
    for (auto* comando : comandos_)
        comando->Desprepara(forcado);
    for (auto* transacao : transacoes_)
        if (transacao->Ativa())
            transacao->EncerraComConexao(ativas == AoFechar::Confirma, forcado);
    ISC_STATUS_ARRAY status;
    if (isc_detach_database(status, &handle_) && !forcado)
        throw ErroBanco(status);
    handle_ = 0;
}

void Conexao::FechaConsultas() {
    for (auto* comando : comandos_)
        if (comando->EhConsulta() && comando->Aberta())
            comando->Fecha();
}

void Conexao::Registra(Transacao* transacao) {
    transacoes_.push_back(transacao);
}
void Conexao::Esquece(Transacao* transacao) {
    std::erase(transacoes_, transacao);
}
void Conexao::Registra(ComandoSql* comando) {
    comandos_.push_back(comando);
}
void Conexao::Esquece(ComandoSql* comando) {
    std::erase(comandos_, comando);
}

} // namespace replicorda::db
