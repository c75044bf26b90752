#pragma once
// What the operator's tests share: a station whose executable carries version 1.0.123.65535
// and whose INI asks for a 7 s pause, the path of its status record, and a database's whole
// content for before-and-after comparisons; a fixed cycle start and a record built on it.

#include "ConexaoTeste.h"
#include "ServicoTeste.h"
#include "service/estado/EstadoCiclo.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace replicorda::test {

inline const platform::DataHora InicioOperador{2019, 3, 15, 9, 5, 7, 0};

// Within one day is enough here.
inline platform::DataHora Mais(platform::DataHora d, int minutos) {
    int total = d.hora * 60 + d.minuto + minutos;
    d.hora = total / 60;
    d.minuto = total % 60;
    return d;
}

inline EstadoCiclo EstadoBase() {
    EstadoCiclo e;
    e.versao = "1.0.0.1";
    e.estacao = "CAIXA01";
    e.inicio = InicioOperador;
    e.fim = InicioOperador;
    return e;
}

class OperadorTeste : public ServicoTeste {
protected:
    OperadorTeste() {
        std::filesystem::copy_file(VERSAO_AMOSTRA, pasta / "replicorda");
        GravaBytes(pasta / "CAIXA01.ini",
                   "[Replicorda]\r\nSegundos Aguardar Ap\xF3s Leitura=7\r\nLog Atividades=1\r\n");
        servico->DefineLogAtividades(false);
    }

    std::filesystem::path Arquivo() const { return pasta / "CAIXA01.status.json"; }
    EstadoCiclo Estado() const {
        auto estado = LeEstado(Arquivo());
        if (!estado)
            throw std::runtime_error("no status record");
        return *estado;
    }

    // Every user table's rows (sorted) and every generator's value of a database.
    std::vector<std::string> Conteudo(const std::filesystem::path& banco) {
        std::vector<std::string> tudo;
        for (const auto& tabela :
             LinhasDe(servidor, banco,
                      "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 "
                      "AND RDB$VIEW_BLR IS NULL ORDER BY 1")) {
            auto linhas = LinhasDe(servidor, banco, "SELECT * FROM \"" + tabela + "\"");
            std::sort(linhas.begin(), linhas.end());
            for (auto& l : linhas)
                tudo.push_back(tabela + ": " + l);
        }
        for (const auto& gerador : LinhasDe(
                 servidor, banco,
                 "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0"))
            tudo.push_back(gerador + " = " +
                           LinhasDe(servidor, banco,
                                    "SELECT GEN_ID(\"" + gerador + "\", 0) FROM RDB$DATABASE")[0]);
        return tudo;
    }
};

} // namespace replicorda::test
