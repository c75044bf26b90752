#pragma once
// Shared by the fault tests: a station folder with a copy of an executable and the activity
// log on, queue entries for register 3 of branch 1, and files made immutable (root ignores
// permissions, not the immutable attribute).

#include "Imutavel.h"
#include "ServicoTeste.h"
#include "db/TextoSql.h"

#include <filesystem>
#include <string>
#include <vector>

namespace replicorda::test {

struct Entrada {
    std::string tabela, operacao, clausula;
};

class FalhasTeste : public ServicoTeste {
protected:
    FalhasTeste() {
        std::filesystem::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        GravaBytes(pasta / "CAIXA01.ini", "[Replicorda]\r\nLog Atividades=1\r\n");
        servico->DefineLogAtividades(false); // as when the service object is created
    }

    // Queued in this order, for register 3 of branch 1.
    void Enfileira(const std::vector<Entrada>& entradas) {
        std::string sql = "EXECUTE BLOCK AS BEGIN\n";
        for (const auto& e : entradas)
            sql += "INSERT INTO EXPORTAPAF (EXP_CODIGO, EXP_FILIAL, EXP_CAIXA, EXP_TABELA, "
                   "EXP_OPERACAO, EXP_CONTEUDO, EXP_DATA, EXP_HORA) VALUES (GEN_ID("
                   "GEN_EXPORTAPAF, 1), 1, 3, " +
                   db::LiteralSql(e.tabela) + ", " + db::LiteralSql(e.operacao) + ", " +
                   db::LiteralSql(e.clausula) + ", '2026-01-01', '08:00:00');\n";
        ExecutaNoServidor(sql + "END");
    }

    // The queue's clauses in order, joined by "|".
    std::string Fila() {
        return ConsultaServidor("SELECT COALESCE(LIST(EXP_CONTEUDO, '|'), '') FROM (SELECT * "
                                "FROM EXPORTAPAF ORDER BY EXP_CODIGO)");
    }

    // The refresh entry leaves the queue as soon as it is queued.
    void SemRefresco() {
        ExecutaNoServidor("CREATE TRIGGER SEM_REFRESCO FOR EXPORTAPAF AFTER INSERT AS BEGIN "
                          "IF (NEW.EXP_TABELA = 'PARAMETROS') THEN DELETE FROM EXPORTAPAF "
                          "WHERE EXP_CODIGO = NEW.EXP_CODIGO; END");
    }

    // The failure that ends the run ("" when it ended normally).
    std::string FalhaDe(void (TTavReplicorda::*execucao)()) {
        try {
            (servico.get()->*execucao)();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace replicorda::test
