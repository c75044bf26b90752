/*
 * Builds a text picture of one database, a header line and sorted rows for each table, and finds
 * the first line where two such pictures part. Both sides must come from the same catalogue and
 * column lists, since lines are compared by position.
 */
#include "EstadoPdv.h"

#include "ConexaoTeste.h"
#include "replicacao/ReplicacaoPura.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace replicorda::bench {

std::string EstadoPdv(test::ServidorFirebird& servidor, const std::filesystem::path& pdv) {
    // PARAMETROSECF is put in by hand ahead of the catalogue's tables.
    std::vector<std::string> tabelas = {"PARAMETROSECF"};
    for (const auto& fonte : CatalogoReplicacao())
        tabelas.emplace_back(fonte.tabela);
    std::string estado;
    for (const auto& tabela : tabelas) {
        std::string sql = "SELECT * FROM " + tabela;
        // The two tables with an explicit list are compared on those columns alone, so a column
        // added to them goes unnoticed until it is listed here.
        if (tabela == "PRODUTOS")
            sql = "SELECT PRD_CODIGO, PRD_DESCRICAO, PRD_UNIDADE, PRD_PRECO, PRD_CUSTO, "
                  "PRD_ESTOQUE, PRD_ATIVO, PRD_CADASTRO, PRD_ALTERACAO, HASH(PRD_OBS), "
                  "TAB_CODIGO, MD5, PRD_PRECOVISTA FROM PRODUTOS";
        else if (tabela == "CLI_FOR")
            sql = "SELECT CLI_CODIGO, CLI_RAZAO, CLI_ID, CLI_DATA_NASCI, CLI_CATEGORIA, "
                  "CLI_ENDERECO, CLI_BAIRRO, CLI_CIDADE, CID_NOME, CLI_TELEFONE, CLI_UF, "
                  "CLI_CEP, CLI_LIMITEATUAL, CLI_DESC_ESP, CAP_DTADM, CLI_AUTORIZA_PESSOA, "
                  "CLI_VENCIMENTOPROGRAMADO, CLI_DATACORTE, CLI_DIABASE FROM CLI_FOR";
        auto linhas = test::LinhasDe(servidor, pdv, sql);
        // The queries have no ORDER BY, so without this sort two equal tables filled in a
        // different order would differ.
        std::sort(linhas.begin(), linhas.end());
        // With 3 rows against 2, this count makes the header the first difference, ahead of the
        // missing row.
        estado += "== " + tabela + " (" + std::to_string(linhas.size()) + " rows)\n";
        for (const auto& l : linhas)
            estado += tabela + ": " + l + "\n";
    }
    return estado;
}

std::string PrimeiraDiferenca(const std::string& a, const std::string& b) {
    std::istringstream la(a), lb(b);
    std::string x, y;
    for (;;) {
        // Both texts are read before either result is tested, which keeps them in step. At the end
        // of a text its string is no longer meaningful, so the flags are checked before x and y
        // are compared.
        const bool temA = static_cast<bool>(std::getline(la, x));
        const bool temB = static_cast<bool>(std::getline(lb, y));
        if (!temA && !temB)
            return "";
        if (!temA || !temB || x != y)
            return "first: " + (temA ? x : std::string("(end)")) +
                   "\nsecond: " + (temB ? y : std::string("(end)"));
    }
}

} // namespace replicorda::bench
