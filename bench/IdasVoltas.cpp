#include "IdasVoltas.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace replicorda::bench {
namespace {

const Contagem& Vazio(const std::string& programa, const std::vector<Contagem>& todas) {
    for (const auto& c : todas)
        if (c.programa == programa && c.entradas == 0)
            return c;
    throw std::logic_error("No counted empty cycle for " + programa);
}

std::string Fixo(double valor, int casas) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(casas) << valor;
    return s.str();
}

} // namespace

IdasVoltas Classifica(const std::vector<ContaIdasVoltas::Conexao>& conexoes,
                      const std::string& arquivoServidor, const std::string& arquivoPdv) {
    IdasVoltas r;
    for (const auto& c : conexoes) {
        ++r.conexoes;
        if (c.inicio.find("Senha_Gestaro") != std::string::npos)
            r.cofre += c.idasVoltas;
        else if (c.inicio.find(arquivoPdv) != std::string::npos)
            r.pdv += c.idasVoltas;
        else if (c.inicio.find(arquivoServidor) != std::string::npos)
            r.servidor += c.idasVoltas;
        else
            r.outras += c.idasVoltas;
    }
    return r;
}

double PorEntrada(const Contagem& contagem, const std::vector<Contagem>& todas) {
    if (contagem.entradas == 0)
        return 0;
    return static_cast<double>(contagem.idasVoltas.Total() -
                               Vazio(contagem.programa, todas).idasVoltas.Total()) /
           contagem.entradas;
}

std::string TabelaIdasVoltas(const std::vector<Contagem>& contagens) {
    std::ostringstream s;
    s << "| program | run | connections | vault | server | PDV | total |\n"
         "|---|---|---:|---:|---:|---:|---:|\n";
    for (const auto& c : contagens) {
        const auto& v = c.idasVoltas;
        if (c.entradas == 0) {
            s << "| " << c.programa << " | empty cycle (per cycle) | " << v.conexoes << " | "
              << v.cofre << " | " << v.servidor << " | " << v.pdv << " | " << v.Total();
        } else {
            const auto& z = Vazio(c.programa, contagens).idasVoltas;
            auto por = [&](long a, long b) {
                return Fixo(static_cast<double>(a - b) / c.entradas, 2);
            };
            s << "| " << c.programa << " | " << NomeTipo(c.tipo) << " (per entry, " << c.entradas
              << " entries less the empty cycle) | " << v.conexoes << " | " << por(v.cofre, z.cofre)
              << " | " << por(v.servidor, z.servidor) << " | " << por(v.pdv, z.pdv) << " | "
              << por(v.Total(), z.Total());
        }
        if (v.outras > 0)
            s << " (" << v.outras << " on connections to no known database)";
        s << " |\n";
    }
    return s.str();
}

} // namespace replicorda::bench
