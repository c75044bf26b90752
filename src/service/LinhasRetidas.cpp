#include "service/LinhasRetidas.h"

#include "platform/Arquivos.h"

#include <utility>

namespace replicorda {

void LinhaLog::Escreve() const {
    if (diario)
        diario->Envia(prioridade, mensagem, campos);
    platform::AcrescentaArquivo(arquivo, bytes);
}

void LinhasRetidas::Acrescenta(LinhaLog linha) {
    trechos_.at(destino_.value_or(trechos_.size() - 1)).push_back(std::move(linha));
}

std::size_t LinhasRetidas::Reserva() {
    trechos_.emplace_back();
    trechos_.emplace_back();
    return trechos_.size() - 2;
}

LinhasRetidas::NoTrecho::NoTrecho(LinhasRetidas& linhas, std::size_t trecho)
    : linhas_(linhas), anterior_(linhas.destino_) {
    linhas_.destino_ = trecho;
}

LinhasRetidas::NoTrecho::~NoTrecho() {
    linhas_.destino_ = anterior_;
}

bool LinhasRetidas::Vazia() const {
    for (const auto& trecho : trechos_)
        if (!trecho.empty())
            return false;
    return true;
}

void LinhasRetidas::Descarrega() {
    // Taken out first: a line that fails to be written is not written twice by a later
    // call, and the lines after it stay held.
    std::vector<LinhaLog> todas;
    for (auto& trecho : trechos_)
        for (auto& linha : trecho)
            todas.push_back(std::move(linha));
    trechos_.assign(1, {});
    destino_.reset();
    std::size_t i = 0;
    try {
        while (i < todas.size()) {
            // Consecutive lines of one file: one append, the journal still line by line.
            std::string bytes;
            std::size_t j = i;
            for (; j < todas.size() && todas[j].arquivo == todas[i].arquivo; ++j) {
                if (todas[j].diario)
                    todas[j].diario->Envia(todas[j].prioridade, todas[j].mensagem, todas[j].campos);
                bytes += todas[j].bytes;
            }
            platform::AcrescentaArquivo(todas[i].arquivo, bytes);
            i = j;
        }
    } catch (...) {
        // The failing file's lines are lost, as one unwritable line is; what was not
        // reached stays held for the next call.
        std::size_t k = i;
        while (k < todas.size() && todas[k].arquivo == todas[i].arquivo)
            ++k;
        for (; k < todas.size(); ++k)
            trechos_.back().push_back(std::move(todas[k]));
        throw;
    }
}

void LinhasRetidas::DescarregaSemFalha() noexcept {
    for (int tentativa = 0; tentativa < 2 && !Vazia(); ++tentativa) {
        try {
            Descarrega();
        } catch (...) {
            // The log cannot be written: the cycle's own failure is what is reported.
        }
    }
}

} // namespace replicorda
