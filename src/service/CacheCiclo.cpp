/*
 * Hands out the statement to run next, reusing prepared ones within a batch. The maps own the
 * statements, while atual_ and leituraAberta_ merely point at one of them or at the caller's
 * avulso, so each pointer must be reset before its target is destroyed.
 */
#include "service/CacheCiclo.h"

namespace replicorda {

CacheCiclo::CacheCiclo(db::Conexao& pdv, db::Transacao& transacao, db::Comando& avulso,
                       db::Conexao& servidor, db::Transacao& transacaoServidor)
    : pdv_(pdv), transacao_(transacao), avulso_(avulso), atual_(&avulso), servidor_(servidor),
      transacaoServidor_(transacaoServidor) {}

void CacheCiclo::Inicia() {
    // Drops whatever an earlier batch left, refused texts included.
    Encerra();
    ativo_ = true;
}

void CacheCiclo::Encerra() noexcept {
    ativo_ = false;
    atual_ = &avulso_;
    // Destroying a statement releases its prepared handle, ignoring failures.
    upserts_.clear();
    leituraAberta_ = nullptr;
    leituras_.clear();
    recusadas_.clear();
}

void CacheCiclo::Carrega(const std::string& tabela, const std::function<std::string()>& monta) {
    if (!ativo_) {
        avulso_.Fecha();
        avulso_.Limpa();
        avulso_.Adiciona(monta());
        atual_ = &avulso_;
        return;
    }
    auto it = upserts_.find(tabela);
    if (it == upserts_.end()) {
        // The statement enters the map only after monta has returned; if monta throws, atual_
        // still names the statement loaded before.
        auto comando = std::make_unique<db::Comando>(pdv_, &transacao_);
        comando->Adiciona(monta());
        it = upserts_.emplace(tabela, std::move(comando)).first;
    }
    atual_ = it->second.get();
}

db::Consulta* CacheCiclo::Leitura(const std::string& texto) {
    // Runs before any other test, so the previous read is closed even when nullptr is returned.
    FechaLeitura();
    if (!ativo_ || recusadas_.count(texto))
        return nullptr;
    auto it = leituras_.find(texto);
    if (it == leituras_.end()) {
        auto consulta = std::make_unique<db::Consulta>(servidor_, &transacaoServidor_);
        consulta->DefineTexto(texto);
        it = leituras_.emplace(texto, std::move(consulta)).first;
    }
    leituraAberta_ = it->second.get();
    return leituraAberta_;
}

void CacheCiclo::Recusa(const std::string& texto) {
    if (!ativo_)
        return;
    recusadas_.insert(texto);
    // Erasing destroys the query, so a pointer obtained from Leitura for this text must not be
    // used afterwards.
    if (auto it = leituras_.find(texto); it != leituras_.end()) {
        if (leituraAberta_ == it->second.get())
            leituraAberta_ = nullptr;
        leituras_.erase(it);
    }
}

void CacheCiclo::FechaLeitura() {
    if (!leituraAberta_)
        return;
    auto* consulta = leituraAberta_;
    // Cleared before Fecha, so that a failing close isn't tried again by the next call.
    leituraAberta_ = nullptr;
    consulta->Fecha();
}

} // namespace replicorda
