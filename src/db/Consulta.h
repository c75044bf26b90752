#pragma once
// A query: rows read forward only; no row behind the current one stays available.
// Preparing or opening opens the connection and starts the transaction when needed.

#include "db/ComandoSql.h"
#include "db/Valor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace replicorda::db {

struct InfoColuna {
    std::string nome;
    bool computada = false; // a COMPUTED BY column of its table
};

// The kind that a field object bound to a query expects of its column.
enum class TipoCampo { Inteiro, Texto };

class Consulta : public ComandoSql {
public:
    using ComandoSql::ComandoSql;
    ~Consulta() override;

    void Prepara() override;
    // Prepares when needed, executes and moves to the first row.
    void Abre();
    void Fecha() override;
    bool Aberta() const override { return aberta_; }
    bool EhConsulta() const override { return true; }

    // First row: a no-op on the first row, otherwise the query runs again.
    void Primeiro();
    void Proximo();
    bool Fim() const { return !aberta_ || fim_; }
    // Rows fetched so far: above zero exactly when the result has a row.
    int ContaLinhas() const { return linhas_; }

    int QuantosCampos() const;
    // Column position (from 0) of a name, letter case ignored; fails when missing.
    int IndiceCampo(std::string_view nome) const;
    std::string NomeCampo(int indice) const;
    // Values of the current row; a null, or any value when there is no current row, is
    // null, "" as text and 0 as integer.
    Valor ValorCampo(int indice);
    using ComandoSql::Texto;
    std::string Texto(int indice) { return ValorCampo(indice).ComoTexto(); }
    std::int32_t Inteiro(int indice) { return ValorCampo(indice).ComoInteiro(); }
    Valor ValorCampo(std::string_view nome) { return ValorCampo(IndiceCampo(nome)); }
    std::string Texto(std::string_view nome) { return Texto(IndiceCampo(nome)); }
    std::int32_t Inteiro(std::string_view nome) { return Inteiro(IndiceCampo(nome)); }
    // Writes the content of a blob column of the current row to a file.
    void GravaBlob(int indice, const std::filesystem::path& arquivo);
    // Hands the content of a blob column of the current row to `recebe` piece by piece, as
    // it arrives, without holding it whole; nothing for a null. A failure thrown by
    // `recebe` stops the reading and passes on.
    void LeBlob(int indice, const std::function<void(std::string_view)>& recebe);

    // Names in select order and whether each is computed (asks the system tables).
    std::vector<InfoColuna> Colunas();

    // A field object: opening fails when column `nome` is not of that kind.
    void ExigeCampo(const std::string& nome, TipoCampo tipo);

protected:
    void EsqueceConexao() noexcept override;
    void EsqueceTransacao() noexcept override;

private:
    // Opens the connection when closed and starts the transaction when inactive.
    Transacao& PreparaConexaoETransacao();
    bool Busca();
    void VerificaCampos() const;

    bool aberta_ = false;
    bool fim_ = true;
    int linhas_ = 0;
    std::vector<std::pair<std::string, TipoCampo>> campos_;
};

// A field object: stays bound to its query between openings and reads the current row's
// column of that name. Creating it makes the query's opening check the column's kind.
class CampoConsulta {
public:
    CampoConsulta(Consulta& consulta, std::string nome, TipoCampo tipo)
        : consulta_(consulta), nome_(std::move(nome)) {
        consulta_.ExigeCampo(nome_, tipo);
    }
    const std::string& Nome() const { return nome_; }
    std::string ComoTexto() const { return consulta_.Texto(nome_); }
    std::int32_t ComoInteiro() const { return consulta_.Inteiro(nome_); }
    bool Nulo() const { return consulta_.ValorCampo(nome_).Nulo(); }

private:
    Consulta& consulta_;
    std::string nome_;
};

} // namespace replicorda::db
