#include "NovoSQL.h"

#include "Principal.h"
#include "Rotinas.h"
#include "db/TextoSql.h"
#include "platform/ArquivoIni.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace replicorda {
namespace {

using db::LiteralSql;

// Columns that replication never writes: the station keeps its own values.
bool NuncaEscrita(const std::string& coluna) {
    return coluna == "PAR_VERSAOIBPT" || coluna == "MD5" || coluna == "DATAHORA_ATUALIZACAO";
}

std::string Apara(const std::string& texto) {
    std::size_t inicio = 0, fim = texto.size();
    while (inicio < fim && static_cast<unsigned char>(texto[inicio]) <= 0x20)
        ++inicio;
    while (fim > inicio && static_cast<unsigned char>(texto[fim - 1]) <= 0x20)
        --fim;
    return texto.substr(inicio, fim - inicio);
}

// A table name from the queue reaches SQL only as a plain or double-quoted identifier.
bool EhIdentificador(const std::string& nome) {
    if (nome.size() >= 2 && nome.front() == '"' && nome.back() == '"') {
        // Inside, a quote stands only doubled; the last one closes the name.
        const std::size_t fim = nome.size() - 1;
        for (std::size_t i = 1; i < fim; ++i)
            if (nome[i] == '"') {
                if (i + 1 >= fim || nome[i + 1] != '"')
                    return false;
                ++i;
            }
        return nome.size() > 2;
    }
    if (nome.empty() || !std::isalpha(static_cast<unsigned char>(nome[0])))
        return false;
    return std::all_of(nome.begin(), nome.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}

// Firebird's own tables: a deletion there could break the database or, for the monitoring
// tables, end the till's own sessions.
bool EhTabelaDoSistema(const std::string& nome) {
    std::string_view n = nome;
    if (n.size() >= 2 && n.front() == '"')
        n = n.substr(1, n.size() - 2);
    if (n.size() < 4)
        return false;
    std::string prefixo;
    for (char c : n.substr(0, 4))
        prefixo += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return prefixo == "RDB$" || prefixo == "MON$" || prefixo == "SEC$";
}

bool EhDeIdentificador(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Whether the clause, once blanks and SQL comments are set aside, begins with the keyword
// WHERE: anything else (nothing, a comment only, "ORDER BY ...") would make DELETE FROM
// empty the whole table.
bool TemCondicao(std::string_view clausula) {
    std::size_t i = 0;
    while (i < clausula.size()) {
        if (static_cast<unsigned char>(clausula[i]) <= 0x20) {
            ++i;
        } else if (clausula.compare(i, 2, "--") == 0) {
            i = clausula.find('\n', i);
        } else if (clausula.compare(i, 2, "/*") == 0) {
            auto fim = clausula.find("*/", i + 2);
            i = fim == std::string_view::npos ? fim : fim + 2;
        } else {
            break;
        }
    }
    if (i >= clausula.size() || clausula.size() - i < 5 ||
        !db::MesmoNome(clausula.substr(i, 5), "WHERE"))
        return false;
    return i + 5 == clausula.size() || !EhDeIdentificador(clausula[i + 5]);
}

// Whether the product code text is a plain decimal 32-bit integer ("077" and "-5" are).
bool EhCodigoDecimal(const std::string& codigo) {
    std::size_t i = codigo.size() > 1 && (codigo[0] == '-' || codigo[0] == '+') ? 1 : 0;
    if (i == codigo.size())
        return false;
    for (std::size_t j = i; j < codigo.size(); ++j)
        if (codigo[j] < '0' || codigo[j] > '9')
            return false;
    return platform::ConverteInteiro(codigo).has_value();
}

std::string Linhas(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const auto& l : linhas)
        texto += l + "\r\n";
    return texto;
}

} // namespace

std::string TextoDaFila(const db::CampoConsulta& campo) {
    std::string texto = campo.ComoTexto();
    texto.erase(texto.find_last_not_of(' ') + 1);
    return texto;
}

const std::vector<FonteReplicacao>& CatalogoReplicacao() {
    static const std::vector<FonteReplicacao> catalogo = {
        {"PRODUTOS", {}, false},
        {"BARRAS", {"SELECT BRR_BARRA, PRD_CODIGO FROM BARRAS"}, true},
        {"CLI_FOR",
         {"SELECT CLI_CODIGO, CLI_RAZAO,CASE CHAR_LENGTH( CLI_CPF) WHEN 11 THEN CLI_CPF ELSE "
          "CLI_CNPJ END AS CLI_ID, CLI_DATA_NASCI,CLI_CATEGORIA,",
          "CLI_ENDERECO,CLI_BAIRRO,CLI_CIDADE, CID_NOME,CLI_TELEFONE, CID_UF AS "
          "CLI_UF,CLI_CEP,CLI_LIMITEATUAL,",
          "CLI_DESC_ESP,C.CAP_DTADM, "
          "CLI_AUTORIZA_PESSOA,CLI_VENCIMENTOPROGRAMADO,CLI_DATACORTE,CLI_DIABASE",
          "FROM CLI_FOR A", "LEFT OUTER JOIN CIDADES B ON A.CLI_CIDADE = B.CID_CODIGO",
          "LEFT OUTER JOIN ADMISSAO_ASSOCIADO C ON C.CAP_CLI = A.CLI_CODIGO AND CAP_DTDEM IS "
          "NULL"},
         true},
        {"PLANOSOPERADORA",
         {"SELECT PLA_CODIGO,PLA_DESCRICAO,PLA_ATIVO,PLA_TIPO",
          ",PLA_VLRSERVICOVENDA,PLA_VLRSERVICOTROCA,PLA_VALOREDITAVEL", "FROM PLANOSOPERADORA"},
         true},
        {"BANCOS", {"SELECT BAN_CODIGO, BAN_RAZAO FROM BANCOS"}, true},
        {"COR", {"SELECT COR_CODIGO, COR_DESCRICAO, COR_LEGENDA FROM COR"}, true},
        {"TAMANHOS", {"SELECT TAM_CODIGO, TAM_TAMANHO FROM TAMANHOS"}, true},
        {"COND_PGTO",
         {"SELECT CPG_CODIGO,CPG_DESCRICAO,CPG_PRIMEIROVENCTO,CPG_QTPARCELAS",
          ",CPG_INTERVALO,CPG_PEDEENTRADA,CPG_ACRESCIMO,CPG_DESCONTO,CPG_OPCAO FROM COND_PGTO"},
         true},
        {"SERIAMENTO",
         {"SELECT PRD_CODIGO, SER_SERIE, SER_ESTADO, SER_FILIAL", "FROM SERIAMENTO"},
         true},
        {"PRECOPLANO", {"SELECT PRD_CODIGO, PLA_CODIGO, PP_PRECO", "FROM PRECOPLANO"}, true},
        {"HISTORICOS", {"SELECT HIS_CODIGO, HIS_DESCRICAO, HIS_ATIVO", "FROM HISTORICOS"}, true},
        {"VENDEDORES",
         {"SELECT VEN_CODIGO, VEN_NOME, VEN_COMISSAO, VEN_COMISSAOVISTA",
          ",VEN_COMISSAOCHEQUE, VEN_COMISSAOCARTAO, VEN_GANHACOMISSAO, VEN_ATIVO",
          "FROM VENDEDORES"},
         true},
        {"SUBGRUPO",
         {"SELECT GRU_CODIGO, SGR_CODIGO, SGR_DESCONTO, SGR_DESCONTOMAXIMO",
          ",SGR_BLOQUEARNEGATIVOS, SGR_BASECOMISSAO", "FROM SUBGRUPO"},
         true},
        {"TIPOOPERACAO",
         {"SELECT TP_CODIGO, TP_DESCRICAO, TP_CFOP, TP_COMISSAO",
          ",TP_HISTAVISTA, TP_HISTAPRAZO, TP_HISTCHEQUE,TP_HISTAPRESENTACAO", "FROM TIPOOPERACAO"},
         true},
        {"SALDOS", {"SELECT PRD_CODIGO, SLD_FILIAL, SLD_QUANTIDADE", "FROM SALDOS"}, true},
        {"DB_USUARIOS_",
         {"SELECT DB_USUARIOS_.USUARIO, PASS, MASTER,GRUPO, OP_PESQUISAPADRAO,OP_NIVEL",
          "FROM DB_USUARIOS_", "LEFT OUTER JOIN NIVEL B ON DB_USUARIOS_.USUARIO = B.OP_USUARIO"},
         true},
        {"PARAMETROS", {"SELECT * FROM PDV_PARAMETROS"}, false},
        {"FILIAIS",
         {"SELECT FL_CODIGO, FL_DESCRICAO,FL_INSC_EST,FL_INSCMUN, FL_CNPJ", "FROM FILIAIS"},
         false},
        {"ICMS", {"SELECT * FROM PDV010"}, true},
        {"TABELAICMS", {"SELECT TAB_CODIGO, TAB_DESCRICAO", "FROM TABELAICMS"}, true},
        {"LOTES",
         {"SELECT PRD_CODIGO, SLD_FILIAL, LO_LOTE, LO_QTDEORIGINAL, LO_QTDEVENDIDA, LO_VALIDADE",
          "FROM LOTES"},
         true},
    };
    return catalogo;
}

std::string MontaUpdateOrInsert(const std::string& tabela) {
    std::string colunas = "UPDATE OR INSERT INTO " + tabela + "(";
    std::string valores = ") VALUES (";
    {
        db::Consulta consulta(TavReplicorda().DadosPDV);
        consulta.Adiciona("SELECT * FROM " + tabela);
        consulta.Adiciona("WHERE 1 = 2");
        consulta.Abre();
        for (const auto& coluna : consulta.Colunas()) {
            if (coluna.computada || NuncaEscrita(coluna.nome))
                continue;
            colunas += coluna.nome + ",";
            valores += ":" + coluna.nome + ",";
        }
    }
    colunas.pop_back();
    valores.pop_back();
    return colunas + valores + ")";
}

std::string CodigoProduto(const std::string& clausula) {
    const std::string marca = "PRD_CODIGO = ";
    auto posicao = clausula.find(marca);
    if (posicao != std::string::npos)
        return Apara(clausula.substr(posicao + marca.size()));
    return clausula.size() > 11 ? Apara(clausula.substr(11)) : std::string();
}

std::string MontaSQL(const std::string& tabela, const std::string& clausula) {
    const auto& catalogo = CatalogoReplicacao();
    auto fonte = std::find_if(catalogo.begin(), catalogo.end(),
                              [&](const FonteReplicacao& f) { return tabela == f.tabela; });
    if (fonte == catalogo.end())
        return "";
    std::vector<std::string> linhas(fonte->linhas.begin(), fonte->linhas.end());
    if (tabela == "PRODUTOS") {
        std::string codigo = CodigoProduto(clausula);
        // Without a code the procedure returns some product; for a code it cannot read,
        // that would replicate the wrong product and drop the entry as done.
        if (!codigo.empty() && !EhCodigoDecimal(codigo))
            throw std::invalid_argument("The product code '" + codigo + "' is not a whole number");
        linhas.push_back("SELECT * FROM PDV_PRODUTOS(" + std::to_string(TavReplicorda().Filial));
        bool usa = !codigo.empty() && codigo != "0";
        linhas.push_back(usa ? "," + codigo + ")" : ")");
    } else if (fonte->comClausula) {
        linhas.push_back(clausula);
    }
    const std::string pdv = fonte->tabela;
    TavReplicorda().Cache().Carrega(pdv, [&] { return MontaUpdateOrInsert(pdv); });
    return Linhas(linhas);
}

bool AtualizaRegistro(const std::string& tabela, const std::string& clausula) {
    auto& servico = TavReplicorda();
    auto& consulta = servico.QueryDados;
    consulta.Fecha();
    consulta.Limpa();
    try {
        auto select = MontaSQL(tabela, clausula);
        if (select.empty())
            throw std::invalid_argument(tabela + " is not a table that replication knows");
        consulta.DefineTexto(select);
        consulta.Abre();
        if (consulta.Fim())
            return ApagaRegistro(tabela, clausula);
        auto& upsert = servico.Cache().Upsert();
        for (int i = 0; i < upsert.QuantosParametros(); ++i)
            upsert.DefineParametro(i, consulta.ValorCampo(upsert.NomeParametro(i)));
        upsert.Executa();
        servico.Log().GravaAtividade("Atualizado Registro " + tabela +
                                     "\t\t\tCláusula: " + clausula);
        return true;
    } catch (const std::exception& e) {
        servico.Log().GravaErro(tabela, e.what(), "Incluindo " + clausula);
        return false;
    }
}

bool ApagaRegistro(const std::string& tabela, const std::string& clausula) {
    auto& servico = TavReplicorda();
    auto& sql1 = servico.SQL1;
    try {
        if (!EhIdentificador(tabela))
            throw std::invalid_argument("'" + tabela + "' is not a table name");
        if (EhTabelaDoSistema(tabela))
            throw std::invalid_argument("'" + tabela + "' is a table of Firebird itself");
        if (!TemCondicao(clausula))
            throw std::invalid_argument("The clause has no condition: a deletion must begin "
                                        "with WHERE (WHERE 1 = 1 for every row)");
        sql1.Fecha();
        sql1.Limpa();
        sql1.Adiciona("DELETE FROM " + tabela);
        sql1.Adiciona(clausula);
        sql1.Executa();
        servico.Log().GravaAtividade("Apagado Registro " + tabela + "\t\t\tCláusula: " + clausula);
        return true;
    } catch (const std::exception& e) {
        servico.Log().GravaErro(tabela, e.what(), "Apagando " + clausula);
        return false;
    }
}

void AtualizaMD5Produtos() {
    auto& servico = TavReplicorda();
    std::string hash;
    {
        db::Consulta consulta(servico.DadosPDV);
        consulta.Adiciona("SELECT RESULTADO FROM CHECAHASHPRODUTOS");
        consulta.Abre();
        hash = consulta.Texto(0);
    }
    if (!servico.TRPDV.Ativa())
        servico.TRPDV.Inicia();
    try {
        auto& sql1 = servico.SQL1;
        sql1.Fecha();
        sql1.Limpa();
        sql1.Adiciona("UPDATE PARAMETROSECF SET MD5_PRODUTOS = " + LiteralSql(hash));
        sql1.Adiciona("WHERE ECF_ESTACAO = " + LiteralSql(PegaNomeComputador(servico.Maquina())));
        sql1.Executa();
        servico.TRPDV.CommitRetaining();
        servico.Coletor().HashCarimbado();
    } catch (const std::exception& e) {
        servico.Log().GravaErro("PRODUTOS", e.what(), "");
    }
}

bool ApagaExporta(const std::string& codigoText, const std::string& filialText,
                  const std::string& caixaText) {
    auto& servico = TavReplicorda();
    auto& sql = servico.SQLServidor;
    try {
        // One text with parameters: prepared by the first deletion on this connection and
        // executed again for every entry after it.
        static constexpr const char* apaga = "DELETE FROM EXPORTAPAF\r\n"
                                             "WHERE EXP_CODIGO = :EXP_CODIGO\r\n"
                                             "AND EXP_FILIAL = :EXP_FILIAL\r\n"
                                             "AND EXP_CAIXA = :EXP_CAIXA\r\n";
        if (sql.Texto() != apaga)
            sql.DefineTexto(apaga);
        sql.DefineParametro(0, db::Valor::DeTexto(codigoText));
        sql.DefineParametro(1, db::Valor::DeTexto(filialText));
        sql.DefineParametro(2, db::Valor::DeTexto(caixaText));
        sql.Executa();
    } catch (const std::exception& e) {
        std::string tabela;
        try {
            tabela = TextoDaFila(servico.QDadosExportacaoEXP_TABELA);
        } catch (const std::exception&) {
        }
        servico.Log().GravaErro(tabela, e.what(), "Apagando Exporta Paf");
        return false;
    }
    servico.Log().GravaAtividade(
        "Apagado Registro Na Tabela Exporta \t\tCláusula: WHERE EXP_CODIGO = " + codigoText +
        " AND EXP_FILIAL = " + filialText + " AND EXP_CAIXA = " + caixaText);
    return true;
}

} // namespace replicorda
