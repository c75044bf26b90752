#include "service/CacheCiclo.h"

namespace replicorda {

CacheCiclo::CacheCiclo(db::Conexao& pdv, db::Transacao& transacao, db::Comando& avulso)
    : pdv_(pdv), transacao_(transacao), avulso_(avulso), atual_(&avulso) {}

void CacheCiclo::Inicia() {
    Encerra();
    ativo_ = true;
}

void CacheCiclo::Encerra() noexcept {
    ativo_ = false;
    atual_ = &avulso_;
    // Destroying a statement releases its prepared handle, ignoring failures.
    upserts_.clear();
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
        auto comando = std::make_unique<db::Comando>(pdv_, &transacao_);
        comando->Adiciona(monta());
        it = upserts_.emplace(tabela, std::move(comando)).first;
    }
    atual_ = it->second.get();
}

} // namespace replicorda
