#include "service/LeituraServidor.h"

#include "replicacao/ClausulaIgualdades.h"
#include "replicacao/ReplicacaoPura.h"

#include <string_view>

namespace replicorda {
db::Valor ValorDoLiteral(const Igualdade& igualdade) {
    switch (igualdade.tipo) {
    case TipoLiteral::Inteiro:
    case TipoLiteral::Grande:
        return db::Valor::DeInteiro(igualdade.numero);
    case TipoLiteral::Decimal:
        return db::Valor::DeInteiro(igualdade.numero, static_cast<short>(-igualdade.escala));
    case TipoLiteral::Texto:
        break;
    }
    return db::Valor::DeTexto(igualdade.texto);
}

namespace {

// The prepared read, open on its first row, or nullptr when the entry goes as written.
db::Consulta* LeituraPreparada(ContextoCiclo& contexto, const std::string& tabela,
                               const std::string& clausula) {
    const FonteReplicacao* fonte = FonteDaTabela(tabela);
    if (!fonte || !fonte->comClausula || std::string_view(fonte->tabela) == "PRODUTOS")
        return nullptr;
    const auto igualdades = IgualdadesDaClausula(clausula);
    if (!igualdades)
        return nullptr;
    const std::string conjunto =
        contexto.dados.DadosServidor.Opcoes().conjuntoCaracteres.value_or("NONE");
    const std::string texto = TextoConsultaFonte(
        *fonte, ClausulaComParametros(*igualdades, conjunto), contexto.campos.Filial);
    db::Consulta* leitura = contexto.cache.Leitura(texto);
    if (!leitura)
        return nullptr;
    try {
        leitura->Prepara();
    } catch (const std::exception&) {
        // A name the source lacks, a type that does not compare: the written clause
        // fails alike and says so in the server's own words.
        contexto.cache.Recusa(texto);
        return nullptr;
    }
    try {
        for (std::size_t i = 0; i < igualdades->size(); ++i)
            leitura->DefineParametro(static_cast<int>(i), ValorDoLiteral((*igualdades)[i]));
        leitura->Abre();
        return leitura;
    } catch (const std::exception&) {
        // A value that does not convert, a lost link: the written clause tries again and
        // its failure is the one logged.
        try {
            contexto.cache.FechaLeitura();
        } catch (const std::exception&) {
        }
        return nullptr;
    }
}

} // namespace

db::Consulta& AbreLeituraServidor(ContextoCiclo& contexto, const std::string& tabela,
                                  const std::string& clausula, const std::string& select) {
    if (db::Consulta* leitura = LeituraPreparada(contexto, tabela, clausula))
        return *leitura;
    auto& consulta = contexto.dados.QueryDados;
    consulta.DefineTexto(select);
    consulta.Abre();
    return consulta;
}

} // namespace replicorda
