/*
 * Attaches to and detaches from one Firebird database and brings down in order what hangs on it.
 * Commands and transactions are kept as plain pointers and are not owned. Abre converts the texts,
 * builds the DPB and stores the handle only on success; Fecha and ForcaFecha both run Encerra, the
 * first passing failures on and the second ignoring them. A handle of 0 means closed.
 */
#include "db/Conexao.h"

#include "db/ComandoSql.h"
#include "db/ErroBanco.h"
#include "db/TextoSql.h"
#include "db/Transacao.h"
#include "db/detail/ApiFirebird.h"
#include "db/detail/Parametros.h"
#include "db/detail/Portas.h"
#include "platform/Localidade.h"
#include "texto/Texto.h"

#include <algorithm>

namespace replicorda::db {
namespace {

// The connection string and the login values as the client is handed them: all in the
// form it reads without being told (Windows' ANSI code page) when every one of them fits
// it, otherwise all as UTF-8, which the DPB then declares (one option covers every text).
struct TextosCliente {
    std::string caminho;
    OpcoesConexao opcoes;
    bool utf8 = true;
};

TextosCliente TextosParaCliente(const std::string& caminho, const OpcoesConexao& opcoes) {
    TextosCliente convertidos{caminho, opcoes, false};
    auto texto = platform::TextoNaPaginaDoCliente(caminho);
    if (!texto)
        return {caminho, opcoes, true};
    convertidos.caminho = std::move(*texto);
    // One value that does not fit discards all conversions: when only the password fails, the path
    // goes as UTF-8 too.
    for (auto* valor : {&convertidos.opcoes.usuario, &convertidos.opcoes.senha,
                        &convertidos.opcoes.conjuntoCaracteres, &convertidos.opcoes.papel}) {
        if (!*valor)
            continue;
        auto convertido = platform::TextoNaPaginaDoCliente(**valor);
        if (!convertido)
            return {caminho, opcoes, true};
        *valor = std::move(*convertido);
    }
    return convertidos;
}

} // namespace

Conexao::~Conexao() {
    // Detaching comes first, while the statements and transactions can still reach this object;
    // only then are they told to forget it.
    ForcaFecha();
    for (auto* comando : comandos_)
        detail::PortaComando::EsqueceConexao(*comando);
    for (auto* transacao : transacoes_)
        detail::PortaTransacao::EsqueceConexao(*transacao);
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
    const auto textos = TextosParaCliente(texto_, opcoes_);
    auto dpb = detail::ParametrosConexao(textos.opcoes, textos.utf8);
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    if (isc_attach_database(status, static_cast<short>(textos.caminho.size()),
                            textos.caminho.c_str(), &handle, static_cast<short>(dpb.size()),
                            dpb.data())) {
        ISC_STATUS_ARRAY ignorado;
        // A handle set despite the failure is detached, with its own status array so the attach
        // error survives.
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
    // Queries close first, then statements are released, then transactions end, since Firebird
    // refuses to detach while one is active.
    for (auto* comando : comandos_)
        if (comando->EhConsulta() && comando->Aberta()) {
            if (forcado) {
                // One failing query must not keep the rest from closing.
                try {
                    comando->Fecha();
                } catch (...) {
                }
            } else {
                comando->Fecha();
            }
        }
    for (auto* comando : comandos_)
        detail::PortaComando::Desprepara(*comando, forcado);
    for (auto* transacao : transacoes_)
        if (transacao->Ativa())
            detail::PortaTransacao::EncerraComConexao(*transacao, ativas == AoFechar::Confirma,
                                                      forcado);
    ISC_STATUS_ARRAY status;
    // When this throws, handle_ has not been zeroed, so the ForcaFecha in Fecha finds the
    // connection open and runs the sequence again. When forced, the handle is zeroed even if the
    // detach fails.
    if (isc_detach_database(status, &handle_) && !forcado)
        throw ErroBanco(status);
    handle_ = 0;
}

void Conexao::FechaConsultas() {
    for (auto* comando : comandos_)
        if (comando->EhConsulta() && comando->Aberta())
            comando->Fecha();
}

} // namespace replicorda::db
