/*
 * Keeps the status record of a station: it gathers what a cycle does, turns the record into JSON
 * and reads it back. ColetorCiclo takes Inicia first, then for each queue entry InicioEntrada, any
 * Erro and FimEntrada; Encerra builds the EstadoCiclo, which GravaEstado writes. The record
 * LeEstado returns comes back as `anterior` in the next cycle, and that is how first-failed times
 * and the time without the server outlive a cycle. Inicia and Encerra need the same `anterior`,
 * since the entries noted as tried again are picked by the first and left out by the second.
 */
#include "service/estado/EstadoCiclo.h"

#include "platform/Arquivos.h"
#include "platform/Codificacao.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace replicorda {

// The texts of the record's outcomes. A text this build does not know (from a newer
// build, or a damaged file) is refused when read: see EnumDe.
NLOHMANN_JSON_SERIALIZE_ENUM(ResultadoCiclo,
                             {
                                 {ResultadoCiclo::Concluido, "completed"},
                                 {ResultadoCiclo::SemServidor, "waited_without_server"},
                                 {ResultadoCiclo::Falha, "failed"},
                                 {ResultadoCiclo::Atualizado, "update_installed"},
                                 {ResultadoCiclo::Parado, "stopped"},
                             })

NLOHMANN_JSON_SERIALIZE_ENUM(EstadoAtualizacao, {
                                                    {EstadoAtualizacao::Nenhuma, "none"},
                                                    {EstadoAtualizacao::Instalada, "installed"},
                                                    {EstadoAtualizacao::Recusada, "refused"},
                                                })

NLOHMANN_JSON_SERIALIZE_ENUM(EstadoDespertar, {
                                                  {EstadoDespertar::Ativo, "live"},
                                                  {EstadoDespertar::Desligado, "off"},
                                                  {EstadoDespertar::NaoInstalado, "not_installed"},
                                                  {EstadoDespertar::Perdido, "lost"},
                                              })

namespace {

using nlohmann::json;
using platform::DataHora;

// The library maps an unknown text to the first value; only a text that maps back to
// itself is one of ours.
template <typename Enum> Enum EnumDe(const json& valor, const char* oQue) {
    // A value that is not a string throws the library's type error here, before the comparison
    // below.
    const auto texto = valor.get<std::string>();
    const auto resultado = valor.get<Enum>();
    // For example "paused" reads as Concluido, which writes back as "completed"; the two differ,
    // so the text is refused instead of passing for a finished cycle.
    if (json(resultado) != valor)
        throw ErroEstado(std::string("unknown ") + oQue + " \"" + texto + "\"");
    return resultado;
}

// A string that is no date throws ErroEstado itself; a value of another type throws the library's
// exception, which EstadoDeJson converts.
DataHora DataHoraDe(const json& valor) {
    auto data = LeDataHora(valor.get<std::string>());
    if (!data)
        throw ErroEstado("not a date and time: " + valor.get<std::string>());
    return *data;
}

// These three numbers alone identify an entry; its table, clause and times may differ. The set
// falhasAnteriores_ uses the same key, so a change here must be made in Inicia and FimEntrada too.
bool MesmaEntrada(const EntradaComFalha& a, const EntradaComFalha& b) {
    return a.codigo == b.codigo && a.filial == b.filial && a.caixa == b.caixa;
}

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DiasCivis(std::int64_t ano, unsigned mes, unsigned dia) {
    // January and February count as the last months of the year before, which puts a leap day at
    // the very end of the counted year.
    ano -= mes <= 2;
    // Division truncates toward zero, so a negative year is lowered first: -1 becomes -400 / 400 =
    // -1, not era 0.
    const std::int64_t era = (ano >= 0 ? ano : ano - 399) / 400;
    const auto anoDaEra = static_cast<unsigned>(ano - era * 400);
    // Days since 1 March: 1 March gives 2 / 5 + 0 = 0 and 1 January gives 1532 / 5 + 0 = 306.
    const unsigned diaDoAno = (153 * (mes > 2 ? mes - 3 : mes + 9) + 2) / 5 + dia - 1;
    const unsigned diaDaEra = anoDaEra * 365 + anoDaEra / 4 - anoDaEra / 100 + diaDoAno;
    // An era of 400 years has 146097 days. For 1970-01-01 the year is 1969, the era 4 and the day
    // of the era 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(diaDaEra) - 719468;
}

// The keys must stay the same as in LimitesDeJson, which requires all four.
json LimitesParaJson(const LimitesAlerta& l) {
    return {{"failing_entry_seconds", l.falhaSegundos},
            {"oldest_pending_seconds", l.pendenteSegundos},
            {"no_cycle_seconds", l.semCicloSegundos},
            {"no_server_seconds", l.semServidorSegundos}};
}

// A missing threshold throws, so a record with an incomplete set is refused as a whole instead of
// being mixed with default values.
LimitesAlerta LimitesDeJson(const json& j) {
    LimitesAlerta l;
    l.falhaSegundos = j.at("failing_entry_seconds").get<std::int64_t>();
    l.pendenteSegundos = j.at("oldest_pending_seconds").get<std::int64_t>();
    l.semCicloSegundos = j.at("no_cycle_seconds").get<std::int64_t>();
    l.semServidorSegundos = j.at("no_server_seconds").get<std::int64_t>();
    return l;
}

} // namespace

// The limit holds for the kept text and the mark comes on top: 3000 ASCII bytes with a limit of
// 1024 give 1024 bytes and a mark of 25, 1049 in all.
std::string CortaTexto(std::string texto, std::size_t maximo) {
    if (texto.size() <= maximo)
        return texto;
    // Taken before the resize, because the mark tells the full length.
    const std::size_t total = texto.size();
    // texto[fim] is the first byte to be dropped. If a two-byte character lies at 1023 and 1024,
    // the byte at 1024 is a continuation byte, so the cut moves to 1023 and the whole character
    // goes.
    std::size_t fim = maximo;
    // Back to the first byte of a character, so that what is kept is still UTF-8.
    while (fim > 0 && (static_cast<unsigned char>(texto[fim]) & 0xC0) == 0x80)
        --fim;
    texto.resize(fim);
    return texto + " [cut: " + std::to_string(total) + " bytes in all]";
}

std::string TextoDataHora(const DataHora& d) {
    char texto[40];
    std::snprintf(texto, sizeof texto, "%04d-%02d-%02dT%02d:%02d:%02d", d.ano, d.mes, d.dia, d.hora,
                  d.minuto, d.segundo);
    return texto;
}

// All seven fields and the separator must be there, otherwise the result is empty; a caller has to
// test it, as DataHoraDe does.
std::optional<DataHora> LeDataHora(std::string_view texto) {
    DataHora d;
    char separador = 0;
    // sscanf needs a terminating zero, which a string_view does not promise.
    std::string copia(texto);
    if (std::sscanf(copia.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &d.ano, &d.mes, &d.dia, &separador,
                    &d.hora, &d.minuto, &d.segundo) != 7 ||
        (separador != 'T' && separador != ' '))
        return std::nullopt;
    // The lower bounds matter to SegundosDe, which casts month and day to unsigned: a negative one
    // would wrap to a huge number. Second 60 leaves room for a leap second.
    if (d.mes < 1 || d.mes > 12 || d.dia < 1 || d.dia > 31 || d.hora < 0 || d.hora > 23 ||
        d.minuto < 0 || d.minuto > 59 || d.segundo < 0 || d.segundo > 60)
        return std::nullopt;
    return d;
}

// The day count is 64 bits wide, so the product does not overflow an int. 1970-01-02T00:00:01
// gives 86401. No time zone enters the sum: for a local time the result is not Unix time and
// serves only to compare with other local times.
std::int64_t SegundosDe(const DataHora& d) {
    return DiasCivis(d.ano, static_cast<unsigned>(d.mes), static_cast<unsigned>(d.dia)) * 86400 +
           d.hora * 3600 + d.minuto * 60 + d.segundo;
}

// Goes through the same table as the JSON, so the name shown and the name stored cannot drift
// apart.
std::string NomeNoRegistro(ResultadoCiclo resultado) {
    return json(resultado).get<std::string>();
}

std::string NomeNoRegistro(EstadoDespertar estado) {
    return json(estado).get<std::string>();
}

// EstadoDeJson must accept whatever this writes: a key it reads with at() has to be written in
// every record, while a key left out under a condition needs a default there.
std::string EstadoParaJson(const EstadoCiclo& e) {
    json falhas = json::array();
    for (const auto& f : e.entradasComFalha)
        falhas.push_back({{"code", f.codigo},
                          {"branch", f.filial},
                          {"register", f.caixa},
                          {"table", f.tabela},
                          {"operation", f.operacao},
                          {"clause", f.clausula},
                          {"error", f.erro},
                          {"first_failed", TextoDataHora(f.primeiraFalha)},
                          {"last_failed", TextoDataHora(f.ultimaFalha)}});
    json atualizacao = {{"outcome", e.atualizacao.resultado}};
    // Version and reason are left out where the outcome has none; the reader then takes empty
    // texts.
    if (e.atualizacao.resultado != EstadoAtualizacao::Nenhuma)
        atualizacao["version"] = e.atualizacao.versao;
    if (e.atualizacao.resultado == EstadoAtualizacao::Recusada)
        atualizacao["reason"] = e.atualizacao.motivo;
    json ciclo = {{"start", TextoDataHora(e.inicio)},
                  {"end", TextoDataHora(e.fim)},
                  {"outcome", e.resultado}};
    if (e.resultado == ResultadoCiclo::Falha)
        ciclo["failure"] = e.falha;
    // The total is never written below the number of entries listed: with 3 listed and
    // totalComFalha still 0, it is 3.
    json registro = {
        {"version", e.versao},
        {"station", e.estacao},
        {"register", e.caixa},
        {"branch", e.filial},
        {"last_cycle", ciclo},
        {"entries", {{"pending", e.pendentes}, {"applied", e.aplicadas}, {"failed", e.falhas}}},
        {"failing_entries", falhas},
        {"failing_entries_total",
         std::max<int>(e.totalComFalha, static_cast<int>(e.entradasComFalha.size()))},
        {"update_check", atualizacao},
        {"product_hash_stamped", e.hashCarimbado},
        {"server_unreached_since",
         e.semServidorDesde ? json(TextoDataHora(*e.semServidorDesde)) : json(nullptr)}};
    // Thresholds, planned restart and wake-up are left out when unset, whereas
    // server_unreached_since is written as null.
    if (e.limites)
        registro["alert_thresholds"] = LimitesParaJson(*e.limites);
    if (e.reinicioEm)
        registro["planned_restart"] = {{"at", TextoDataHora(*e.reinicioEm)},
                                       {"reason", e.reinicioMotivo}};
    if (e.despertar)
        registro["wakeup"] = {{"state", e.despertar->estado},
                              {"lost_since", e.despertar->perdidoDesde
                                                 ? json(TextoDataHora(*e.despertar->perdidoDesde))
                                                 : json(nullptr)},
                              {"reason", e.despertar->motivo},
                              {"pause_seconds", e.despertar->pausaSegundos}};
    // Texts from the databases are UTF-8 already; a stray byte must not cost the record.
    return registro.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Keys read with at() are required and a missing one refuses the record; those read with value()
// or find() may be absent. Unknown keys are ignored, so a newer build can add some without
// breaking this reader.
EstadoCiclo EstadoDeJson(std::string_view texto) {
    try {
        const json j = json::parse(texto);
        EstadoCiclo e;
        e.versao = j.at("version").get<std::string>();
        e.estacao = j.at("station").get<std::string>();
        e.caixa = j.at("register").get<std::int32_t>();
        e.filial = j.at("branch").get<std::int32_t>();
        const auto& ciclo = j.at("last_cycle");
        e.inicio = DataHoraDe(ciclo.at("start"));
        e.fim = DataHoraDe(ciclo.at("end"));
        e.resultado = EnumDe<ResultadoCiclo>(ciclo.at("outcome"), "cycle outcome");
        // The default serves a missing key only; a value of the wrong type still throws.
        e.falha = ciclo.value("failure", "");
        const auto& entradas = j.at("entries");
        e.pendentes = entradas.at("pending").get<int>();
        e.aplicadas = entradas.at("applied").get<int>();
        e.falhas = entradas.at("failed").get<int>();
        for (const auto& f : j.at("failing_entries")) {
            EntradaComFalha entrada;
            entrada.codigo = f.at("code").get<std::int32_t>();
            entrada.filial = f.at("branch").get<std::int32_t>();
            entrada.caixa = f.at("register").get<std::int32_t>();
            entrada.tabela = f.at("table").get<std::string>();
            entrada.operacao = f.at("operation").get<std::string>();
            entrada.clausula = f.at("clause").get<std::string>();
            entrada.erro = f.at("error").get<std::string>();
            entrada.primeiraFalha = DataHoraDe(f.at("first_failed"));
            entrada.ultimaFalha = DataHoraDe(f.at("last_failed"));
            e.entradasComFalha.push_back(std::move(entrada));
        }
        const auto& atualizacao = j.at("update_check");
        e.atualizacao.resultado =
            EnumDe<EstadoAtualizacao>(atualizacao.at("outcome"), "update check outcome");
        e.atualizacao.versao = atualizacao.value("version", "");
        e.atualizacao.motivo = atualizacao.value("reason", "");
        e.hashCarimbado = j.at("product_hash_stamped").get<bool>();
        // Records of earlier builds lack what follows.
        e.totalComFalha = j.value("failing_entries_total", 0);
        // A record without the total reads as 0; with 7 entries listed it is raised to 7.
        if (e.totalComFalha < static_cast<int>(e.entradasComFalha.size()))
            e.totalComFalha = static_cast<int>(e.entradasComFalha.size());
        // Null and a missing key mean the same here: no known time without the server.
        if (auto i = j.find("server_unreached_since"); i != j.end() && !i->is_null())
            e.semServidorDesde = DataHoraDe(*i);
        if (auto i = j.find("alert_thresholds"); i != j.end())
            e.limites = LimitesDeJson(*i);
        if (j.contains("planned_restart")) {
            e.reinicioEm = DataHoraDe(j.at("planned_restart").at("at"));
            e.reinicioMotivo = j.at("planned_restart").at("reason").get<std::string>();
        }
        // Once the section exists its state is required, while the other three fields have
        // defaults.
        if (auto i = j.find("wakeup"); i != j.end()) {
            SituacaoDespertar d;
            d.estado = EnumDe<EstadoDespertar>(i->at("state"), "wake-up state");
            if (auto k = i->find("lost_since"); k != i->end() && !k->is_null())
                d.perdidoDesde = DataHoraDe(*k);
            d.motivo = i->value("reason", "");
            d.pausaSegundos = i->value("pause_seconds", 0);
            e.despertar = d;
        }
        return e;
    } catch (const json::exception& erro) {
        // Callers have one type to catch. An ErroEstado from EnumDe or DataHoraDe is not a
        // json::exception and passes this handler unchanged.
        throw ErroEstado(erro.what());
    }
}

std::filesystem::path ArquivoEstado(const std::filesystem::path& pasta,
                                    const std::string& estacao) {
    return pasta / platform::CaminhoDeTexto(estacao + ".status.json");
}

// An absent file is a normal result, as before a station's first record, and must stay distinct
// from a damaged one, which throws.
std::optional<EstadoCiclo> LeEstado(const std::filesystem::path& arquivo) {
    std::optional<std::string> texto;
    try {
        texto = platform::LeArquivo(arquivo);
    } catch (const std::exception& e) {
        throw ErroEstado(e.what());
    }
    if (!texto)
        return std::nullopt;
    try {
        return EstadoDeJson(*texto);
    } catch (const ErroEstado& e) {
        // EstadoDeJson knows only the text, so the file's name is added here.
        throw ErroEstado(platform::TextoDeCaminho(arquivo) + ": " + e.what());
    }
}

// The JSON is built before the write is called, so a failure in building it leaves the previous
// record as it was. Everyone may read the file because the status check can run as a monitoring
// user.
void GravaEstado(const std::filesystem::path& arquivo, const EstadoCiclo& estado) {
    platform::GravaArquivoAtomico(arquivo, EstadoParaJson(estado),
                                  platform::AcessoSubstituto::LegivelPorTodos);
}

// Resets all that belongs to a cycle; the progress callback is kept and serves the following
// cycles too.
void ColetorCiclo::Inicia(const std::optional<EstadoCiclo>& anterior) {
    inicio_ = relogio_.Agora();
    pendentes_ = aplicadas_ = falhas_ = adiadas_ = 0;
    entradas_.clear();
    tentadas_.clear();
    falhasAnteriores_.clear();
    // Only the keys are held, enough for FimEntrada to recognise an entry that failed before.
    if (anterior)
        for (const auto& e : anterior->entradasComFalha)
            falhasAnteriores_.emplace(e.codigo, e.filial, e.caixa);
    atual_.reset();
    erroEntrada_.clear();
    atualizacao_ = {};
    hashCarimbado_ = false;
    servidorAlcancado_ = false;
    encerrado_ = false;
}

void ColetorCiclo::Pendentes(int quantidade) {
    pendentes_ = quantidade;
}

// Replaces an entry still open, without counting it. An entry put off earlier must be started
// again here before its FimEntrada.
void ColetorCiclo::InicioEntrada(std::int32_t codigo, std::int32_t filial, std::int32_t caixa,
                                 std::string tabela, std::string operacao, std::string clausula) {
    // Cut now: a thousand failing 30 KB clauses must not be held, nor written every cycle.
    atual_ = EntradaComFalha{codigo,
                             filial,
                             caixa,
                             CortaTexto(std::move(tabela)),
                             CortaTexto(std::move(operacao)),
                             CortaTexto(std::move(clausula)),
                             "",
                             {},
                             {}};
    erroEntrada_.clear();
}

void ColetorCiclo::Erro(std::string_view, std::string_view mensagem) {
    // Errors heard between entries belong to none and are dropped; of several during one entry,
    // the last stays.
    if (atual_)
        erroEntrada_ = CortaTexto(std::string(mensagem));
}

// The entry is neither applied nor failed yet and is not noted as tried. If the cycle ends before
// it is closed, a failure of it in the previous record can therefore stay listed.
void ColetorCiclo::AdiaEntrada() {
    atual_.reset();
    ++adiadas_;
    // Entries done can exceed the number found pending; the maximum then reports 11 of 11 instead
    // of 11 of 10.
    if (progresso_)
        progresso_(aplicadas_ + falhas_ + adiadas_,
                   std::max(pendentes_, aplicadas_ + falhas_ + adiadas_));
}

void ColetorCiclo::FimEntrada(bool aplicada, bool adiada) {
    if (!atual_)
        return;
    // The entry moves from put off to applied or failed, so the sum of done stays level: 4 applied
    // and 2 put off are 6, and so are 5 and 1.
    if (adiada && adiadas_ > 0)
        --adiadas_;
    // Noted whether it succeeded or not, and before the move below empties the entry. Without
    // this, Encerra would carry on an old failure that has since been applied.
    if (falhasAnteriores_.count({atual_->codigo, atual_->filial, atual_->caixa}))
        tentadas_.push_back(*atual_);
    if (aplicada) {
        ++aplicadas_;
    } else {
        ++falhas_;
        atual_->erro = erroEntrada_;
        // Both times start as now; Encerra puts back the earlier first failure if the previous
        // record has one.
        atual_->primeiraFalha = atual_->ultimaFalha = relogio_.Agora();
        entradas_.push_back(std::move(*atual_));
    }
    atual_.reset();
    // A put-off entry was reported done already.
    if (progresso_ && !adiada)
        progresso_(aplicadas_ + falhas_ + adiadas_,
                   std::max(pendentes_, aplicadas_ + falhas_ + adiadas_));
}

void ColetorCiclo::RecusaAtualizacao(const std::string& versao, const std::string& motivo) {
    atualizacao_ = {EstadoAtualizacao::Recusada, CortaTexto(versao), CortaTexto(motivo)};
}

void ColetorCiclo::AtualizacaoInstalada(const std::string& versao) {
    atualizacao_ = {EstadoAtualizacao::Instalada, CortaTexto(versao), ""};
}

// Copies the collector's data and marks the cycle as closed. Station, version, register, branch,
// thresholds and wake-up are not known here and stay at their defaults in the result.
EstadoCiclo ColetorCiclo::Encerra(ResultadoCiclo resultado, const std::string& falha,
                                  const std::optional<EstadoCiclo>& anterior) {
    encerrado_ = true;
    EstadoCiclo e;
    e.inicio = inicio_;
    e.fim = relogio_.Agora();
    e.resultado = resultado;
    if (resultado == ResultadoCiclo::Falha)
        e.falha = CortaTexto(falha);
    e.pendentes = pendentes_;
    e.aplicadas = aplicadas_;
    e.falhas = falhas_;
    e.entradasComFalha = entradas_;
    e.atualizacao = atualizacao_;
    e.hashCarimbado = hashCarimbado_;
    // A time carried over from a record written before the clock was set back counts from
    // now: a time in the future would give an age below zero and hide the warning.
    const auto naoDepoisDoInicio = [this](const platform::DataHora& quando) {
        // With a carried time of 14:00 and a cycle started at 13:00 on the same day, the result is
        // 13:00.
        return SegundosDe(quando) > SegundosDe(inicio_) ? inicio_ : quando;
    };
    // The first cycle without the server sets its own start; those after it pass that time on,
    // until one reaches the server and leaves the field empty.
    if (!servidorAlcancado_)
        e.semServidorDesde = anterior && anterior->semServidorDesde
                                 ? naoDepoisDoInicio(*anterior->semServidorDesde)
                                 : inicio_;
    if (anterior) {
        e.reinicioEm = anterior->reinicioEm;
        e.reinicioMotivo = anterior->reinicioMotivo;
        for (auto& entrada : e.entradasComFalha)
            for (const auto& antes : anterior->entradasComFalha)
                if (MesmaEntrada(entrada, antes))
                    entrada.primeiraFalha = naoDepoisDoInicio(antes.primeiraFalha);
        // Only a completed cycle tried everything, so a former failure it did not meet is gone.
        // Otherwise the untried ones stay: with A, B and C listed before, A applied and B failing
        // again before a stop, the new list is B and C.
        if (resultado != ResultadoCiclo::Concluido)
            for (const auto& antes : anterior->entradasComFalha)
                if (std::none_of(tentadas_.begin(), tentadas_.end(),
                                 [&](const EntradaComFalha& f) { return MesmaEntrada(f, antes); }))
                    e.entradasComFalha.push_back(antes);
    }
    // Counted before the list is shortened below, so 150 failures still give 150 with 100 listed.
    e.totalComFalha = static_cast<int>(e.entradasComFalha.size());
    // Unlisted failures of before that were not tried again still count.
    if (anterior && resultado != ResultadoCiclo::Concluido)
        e.totalComFalha = std::max(e.totalComFalha, anterior->totalComFalha);
    if (e.entradasComFalha.size() > EntradasMaximoRegistro) {
        // Those failing for longest decide the warning, and keep their first-failed times
        // from record to record.
        std::stable_sort(e.entradasComFalha.begin(), e.entradasComFalha.end(),
                         [](const EntradaComFalha& a, const EntradaComFalha& b) {
                             // Equal times keep their order, which puts this cycle's failures
                             // ahead of those carried over.
                             return SegundosDe(a.primeiraFalha) < SegundosDe(b.primeiraFalha);
                         });
        e.entradasComFalha.resize(EntradasMaximoRegistro);
    }
    return e;
}

} // namespace replicorda
