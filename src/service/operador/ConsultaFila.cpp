/*
 * Reads the export queue table EXPORTAPAF on the server, either for one register or grouped by
 * register, and renders the grouped result as text or JSON. Connections are made through a wrapper
 * that pairs each one with a read-only transaction. The one-register path first asks the PDV
 * database which register and branch the station is, then counts on the server. Dates arrive as
 * text cast by the server, and one parser turns them into a DataHora. The report takes two
 * queries: the first makes one row per register, the second adds the kinds of entry to those rows,
 * so the order of the two matters.
 */
#include "service/operador/ConsultaFila.h"

#include "db/Conexao.h"
#include "db/Consulta.h"
#include "db/Transacao.h"
#include "platform/ArquivoIni.h"
#include "service/ModuloDados.h"
#include "service/SenhaBanco.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

namespace replicorda {
namespace {

using platform::DataHora;

// A connection with a read-only transaction, rolled back when the connection closes.
class LeituraBanco {
public:
    // The default transaction is set before the connection opens; the queries below name only the
    // connection, never a transaction of their own.
    LeituraBanco(const std::string& texto, const db::OpcoesConexao& opcoes) {
        conexao.DefineOpcoes(opcoes);
        conexao.DefineTransacaoPadrao(transacao);
        conexao.DefineTexto(texto);
        conexao.Abre();
    }

    // The order of these two members matters: the transaction is built from the connection, and is
    // destroyed before it.
    db::Conexao conexao;
    db::Transacao transacao{conexao,
                            {.isolamento = db::Isolamento::LeituraConfirmada,
                             .bloqueio = db::Bloqueio::SemEspera,
                             .acesso = db::Acesso::SomenteLeitura}};
};

// The transaction is built from the connection beside it, so the pair stays at one heap address
// and only the pointer is handed to the caller.
std::unique_ptr<LeituraBanco> AbreServidor(const std::filesystem::path& pasta,
                                           const Configuracao& configuracao) {
    const auto servidor = PegaAcessoServidor(pasta, configuracao);
    return std::make_unique<LeituraBanco>(
        servidor.texto, ModuloDados::LoginPadrao(servidor.senha, configuracao.configuracaoCliente));
}

std::string Legivel(const std::optional<DataHora>& data) {
    if (!data)
        return "-";
    auto texto = TextoDataHora(*data);
    // Index 10 is the character right after a ten-character date such as 2026-01-01; it becomes a
    // blank.
    texto[10] = ' ';
    return texto;
}

} // namespace

// Both arguments may be the same full timestamp: the date is the first ten characters, the time is
// what follows the last blank, cut to eight characters. "2026-01-01 08:00:00.0000" passed twice
// gives "2026-01-01 08:00:00", without the fraction. A time with no blank in it is taken from its
// start, and a date shorter than ten characters, an empty one included, gives nothing.
std::optional<DataHora> DataHoraDoServidor(const std::string& data, const std::string& hora) {
    if (data.size() < 10)
        return std::nullopt;
    auto inicioHora = hora.find_last_of(' ');
    std::string horaTexto = hora.substr(inicioHora == std::string::npos ? 0 : inicioHora + 1);
    return LeDataHora(data.substr(0, 10) + " " + horaTexto.substr(0, 8));
}

PendenciaAoVivo PendenciaDoCaixa(const std::filesystem::path& pasta, const std::string& estacao,
                                 const Configuracao& configuracao) {
    PendenciaAoVivo p;
    {
        // The station's own database, as a cycle opens it: the client's defaults.
        LeituraBanco pdv(LeEnderecoSysemp(pasta, false).Texto(),
                         ModuloDados::LoginPadrao(configuracao.senhaPadrao));
        db::Consulta q(pdv.conexao);
        q.Adiciona("SELECT ECF_NROCAIXA, ECF_FILIAL FROM PARAMETROSECF WHERE ECF_ESTACAO = :E");
        q.DefineParametro("E", db::Valor::DeTexto(estacao));
        q.Abre();
        // Without this row there is no register to count for, so the call throws instead of
        // reporting a queue of zero.
        if (q.Fim())
            throw std::runtime_error("the station " + estacao +
                                     " has no row in PARAMETROSECF of the PDV database");
        p.caixa = q.Inteiro(0);
        p.filial = q.Inteiro(1);
    }
    // The PDV connection has already closed with the block above; this one stays open for all the
    // queries that follow.
    auto servidor = AbreServidor(pasta, configuracao);
    db::Consulta q(servidor->conexao);
    // Binds and opens whatever SQL the query holds at that moment. Each text below uses the same
    // two parameters, so this runs after the text is complete and again after each Limpa.
    auto doCaixa = [&] {
        q.DefineParametro("CAIXA", db::Valor::DeInteiro(p.caixa));
        q.DefineParametro("FILIAL", db::Valor::DeInteiro(p.filial));
        q.Abre();
    };
    // COUNT(EXP_DATA) skips nulls, so the difference of the two counts is the undated entries: 12
    // rows with 9 dated give semData 3.
    q.Adiciona("SELECT COUNT(*), COUNT(EXP_DATA) FROM EXPORTAPAF");
    q.Adiciona("WHERE EXP_CAIXA = :CAIXA AND EXP_FILIAL = :FILIAL");
    doCaixa();
    p.pendentes = q.Inteiro(0);
    p.semData = p.pendentes - q.Inteiro(1);
    q.Fecha();
    q.Limpa();
    // The oldest dated entry: the queue's own order puts an undated entry first (a null
    // sorts first), whose age is unknown and must not hide one queued years ago. A date
    // without a time counts from the start of its day.
    q.Adiciona("SELECT FIRST 1 EXP_CODIGO, CAST(EXP_DATA AS VARCHAR(30)),");
    q.Adiciona("CAST(EXP_HORA AS VARCHAR(30)) FROM EXPORTAPAF");
    q.Adiciona("WHERE EXP_CAIXA = :CAIXA AND EXP_FILIAL = :FILIAL AND EXP_DATA IS NOT NULL");
    // NULLS FIRST on the time agrees with counting from midnight: within one day, an entry without
    // a time comes ahead of one at 08:00.
    q.Adiciona("ORDER BY EXP_DATA, EXP_HORA NULLS FIRST, EXP_CODIGO");
    doCaixa();
    if (!q.Fim()) {
        p.codigoMaisAntiga = q.Inteiro(0);
        const std::string data = q.Texto(1);
        // With no EXP_HORA, a date text longer than ten characters carries its own time and is
        // passed for both parts; a bare date gets midnight.
        const std::string hora =
            q.ValorCampo(2).Nulo() ? (data.size() > 10 ? data : "00:00:00") : q.Texto(2);
        p.maisAntiga = DataHoraDoServidor(data, hora);
    }
    q.Fecha();
    q.Limpa();
    // The code is still unset only when the dated query returned no row. maisAntiga stays empty in
    // this case, so the result names an entry but gives no age.
    if (!p.codigoMaisAntiga && p.pendentes > 0) {
        // Nothing dated: the first in queue order, for the operator to look at.
        q.Adiciona("SELECT FIRST 1 EXP_CODIGO FROM EXPORTAPAF");
        q.Adiciona("WHERE EXP_CAIXA = :CAIXA AND EXP_FILIAL = :FILIAL");
        q.Adiciona("ORDER BY EXP_DATA, EXP_HORA, EXP_CODIGO");
        doCaixa();
        if (!q.Fim())
            p.codigoMaisAntiga = q.Inteiro(0);
    }
    return p;
}

std::vector<FilaDoCaixa> RelatorioFila(const std::filesystem::path& pasta,
                                       const Configuracao& configuracao) {
    auto servidor = AbreServidor(pasta, configuracao);
    db::Consulta q(servidor->conexao);
    // MIN works on text here because casts like "2026-01-01 08:00:00" sort as text in time order.
    // A null date makes the whole concatenation null, which MIN skips, so undated entries count in
    // COUNT(*) but not in the oldest.
    q.Adiciona("SELECT EXP_FILIAL, EXP_CAIXA, COUNT(*),");
    // An entry dated without a time counts from midnight, as --live counts it.
    q.Adiciona("MIN(CAST(EXP_DATA AS VARCHAR(30)) || ' ' ||");
    q.Adiciona("COALESCE(CAST(EXP_HORA AS VARCHAR(30)), '00:00:00'))");
    q.Adiciona("FROM EXPORTAPAF GROUP BY EXP_FILIAL, EXP_CAIXA");
    q.Abre();
    std::vector<FilaDoCaixa> fila;
    for (; !q.Fim(); q.Proximo()) {
        // One text holds both date and time, so it is passed as both arguments; the kinds start
        // empty and are filled by the second query.
        const std::string maisAntiga = q.Texto(3);
        fila.push_back({q.Inteiro(0),
                        q.Inteiro(1),
                        q.Inteiro(2),
                        DataHoraDoServidor(maisAntiga, maisAntiga),
                        {}});
    }
    q.Fecha();
    q.Limpa();
    q.Adiciona("SELECT EXP_FILIAL, EXP_CAIXA, EXP_TABELA, COUNT(*) FROM EXPORTAPAF");
    q.Adiciona("GROUP BY EXP_FILIAL, EXP_CAIXA, EXP_TABELA");
    q.Abre();
    for (; !q.Fim(); q.Proximo()) {
        const std::int32_t filial = q.Inteiro(0), caixa = q.Inteiro(1);
        std::string tabela = q.ValorCampo(2).Nulo() ? "" : q.Texto(2);
        // For a name of blanks only, find_last_not_of returns npos, and npos + 1 is 0, so
        // everything is erased. Null, empty and blank names thus share the key "".
        tabela.erase(tabela.find_last_not_of(' ') + 1);
        // The counts are added, not assigned, because a null and a blank name are separate groups
        // in the query but one key here. A register whose first entry was committed between the
        // two queries has no row in fila and is skipped.
        for (auto& f : fila)
            if (f.filial == filial && f.caixa == caixa)
                f.tipos[tabela] += q.Inteiro(3);
    }
    // The oldest first; registers whose entries carry no date last.
    std::sort(fila.begin(), fila.end(), [](const FilaDoCaixa& a, const FilaDoCaixa& b) {
        // A missing date compares as the largest value, which puts it last; equal times fall back
        // to branch, then register. The values need names because std::tie binds references.
        const auto ca = a.maisAntiga ? SegundosDe(*a.maisAntiga) : INT64_MAX;
        const auto cb = b.maisAntiga ? SegundosDe(*b.maisAntiga) : INT64_MAX;
        return std::tie(ca, a.filial, a.caixa) < std::tie(cb, b.filial, b.caixa);
    });
    return fila;
}

std::string TextoRelatorioFila(const std::vector<FilaDoCaixa>& fila) {
    if (fila.empty())
        return "The export queue is empty.\n";
    std::ostringstream s;
    char linha[128];
    // The heading and the rows use the same widths, 8, 10 and 9, so a change to one format needs
    // the same change in the other.
    std::snprintf(linha, sizeof linha, "%8s %10s %9s  %s\n", "Branch", "Register", "Pending",
                  "Oldest entry");
    s << linha;
    int total = 0;
    for (const auto& f : fila) {
        std::snprintf(linha, sizeof linha, "%8d %10d %9d  %s\n", f.filial, f.caixa, f.pendentes,
                      Legivel(f.maisAntiga).c_str());
        s << linha;
        total += f.pendentes;
    }
    s << total << " entries pending for " << fila.size() << " registers\n";
    return s.str();
}

std::string JsonRelatorioFila(const std::vector<FilaDoCaixa>& fila) {
    auto lista = nlohmann::json::array();
    for (const auto& f : fila)
        lista.push_back({{"branch", f.filial},
                         {"register", f.caixa},
                         {"pending", f.pendentes},
                         {"oldest", f.maisAntiga ? nlohmann::json(TextoDataHora(*f.maisAntiga))
                                                 : nlohmann::json(nullptr)},
                         {"kinds", f.tipos}});
    // Table names come from the database and may not be valid UTF-8: the replace handler
    // substitutes such bytes, where the default one would throw. The third argument escapes what
    // is not ASCII.
    return nlohmann::json{{"registers", lista}}.dump(2, ' ', true,
                                                     nlohmann::json::error_handler_t::replace) +
           "\n";
}

} // namespace replicorda
