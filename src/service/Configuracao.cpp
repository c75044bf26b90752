/*
 * Reads the service's settings from environment variables over the defaults held in Configuracao.
 * LeConfiguracao drives it: texts go through LeVariavel, numbers through LeInteiroConfiguracao,
 * and the client entries also through ConfiguracaoClienteDe. The first invalid value ends the
 * reading with an exception, so a caller gets a complete set of settings or none.
 */
#include "service/Configuracao.h"

#include "platform/Ambiente.h"
#include "platform/Codificacao.h"
#include "texto/Texto.h"

#include <charconv>
#include <stdexcept>

namespace replicorda {
namespace {

// An empty variable counts as unset, so a text setting with a default can't be blanked through the
// environment.
void LeVariavel(const char* nome, std::string& valor) {
    if (auto texto = platform::LeVariavelAmbiente(nome); texto && !texto->empty())
        valor = *texto;
}

} // namespace

std::int64_t LeInteiroConfiguracao(const char* nome, std::int64_t padrao, std::int64_t minimo,
                                   std::int64_t maximo) {
    const auto texto = platform::LeVariavelAmbiente(nome);
    // The default is returned without a range check, which the alert thresholds in LeConfiguracao
    // rely on.
    if (!texto || texto->empty())
        return padrao;
    const std::string valor(texto::AparaEspacosTabsQuebras(*texto));
    std::int64_t numero = 0;
    auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), numero);
    // from_chars stops at the first character it can't use, so comparing fim with the end is what
    // refuses "60s"; a number too large for 64 bits is reported through erro. A value of blanks
    // only is refused here and doesn't fall back to the default.
    if (valor.empty() || erro != std::errc() || fim != valor.data() + valor.size() ||
        numero < minimo || numero > maximo)
        throw std::runtime_error(std::string(nome) + " must be a whole number from " +
                                 std::to_string(minimo) + " to " + std::to_string(maximo) +
                                 ", not \"" + *texto + "\"");
    return numero;
}

std::string ConfiguracaoClienteDe(const std::string& valor) {
    std::string linhas;
    std::size_t inicio = 0;
    // The test is <= because an empty rest is still a valid start for substr. The last entry sets
    // fim to the size and inicio one past it, which ends the loop. "A=1;;B=2" gives "A=1" and
    // "B=2" on two lines, the empty entry being dropped.
    while (inicio <= valor.size()) {
        auto fim = valor.find_first_of(";\n", inicio);
        if (fim == std::string::npos)
            fim = valor.size();
        std::string entrada(
            texto::AparaEspacosTabsQuebras(std::string_view(valor).substr(inicio, fim - inicio)));
        inicio = fim + 1;
        if (entrada.empty())
            continue;
        // Only the name must be there: "A=" passes and "=1" doesn't.
        if (entrada.find('=') == std::string::npos || entrada.front() == '=')
            throw std::invalid_argument("the entry \"" + entrada + "\" is not Name = Value");
        // The added line end counts towards the 200 limit below, so "A=1" uses four of it.
        linhas += entrada + "\n";
    }
    // The client takes the whole configuration as one login parameter of at most 255
    // bytes, together with its own entry that keeps it remote.
    if (linhas.size() > 200)
        throw std::invalid_argument("longer than 200 characters");
    return linhas;
}

Configuracao LeConfiguracao() {
    Configuracao configuracao;
    LeVariavel("REPLICORDA_SENHA_PADRAO", configuracao.senhaPadrao);
    LeVariavel("REPLICORDA_SENHA_COFRE", configuracao.senhaCofre);
    LeVariavel("REPLICORDA_CHAVE_SENHA", configuracao.chaveSenha);
    // Runs whether or not the variable was set, so a changed default must also have six
    // characters.
    if (platform::ContaCaracteres(configuracao.chaveSenha) != 6)
        throw std::runtime_error("REPLICORDA_CHAVE_SENHA must be 6 characters long");
    LeVariavel("REPLICORDA_USUARIO_COFRE", configuracao.usuarioCofre);
    // Firebird takes a lock timeout of at most 32767 seconds.
    configuracao.esperaBloqueio = static_cast<std::int32_t>(
        LeInteiroConfiguracao("REPLICORDA_ESPERA_BLOQUEIO", 60, 0, 32767));
    std::string cliente;
    LeVariavel("REPLICORDA_CONFIG_CLIENTE", cliente);
    // Rethrown as runtime_error so that this setting fails with the same type as the others, and
    // with its name, which ConfiguracaoClienteDe doesn't know.
    try {
        configuracao.configuracaoCliente = ConfiguracaoClienteDe(cliente);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(
            std::string("REPLICORDA_CONFIG_CLIENTE must be Firebird client entries separated by "
                        "\";\": ") +
            e.what());
    }
    configuracao.limiteAtualizacaoMiB =
        LeInteiroConfiguracao("REPLICORDA_LIMITE_ATUALIZACAO_MIB", 64, 1, 4096);
    // Up to about 100 years of day files.
    configuracao.diasLogs =
        static_cast<int>(LeInteiroConfiguracao("REPLICORDA_DIAS_LOGS", 0, 0, 36500));
    configuracao.limiteCrescimentoMiB =
        LeInteiroConfiguracao("REPLICORDA_LIMITE_CRESCIMENTO_MIB", 32, 0, 65536);
    // The casts to 32 bits here and below can't lose anything, because the upper limit passed in
    // each call fits the narrower type.
    configuracao.pausaDespertarSegundos = static_cast<std::int32_t>(
        LeInteiroConfiguracao("REPLICORDA_PAUSA_DESPERTAR", 300, 0, 86400));
    configuracao.espalharDespertarMs = static_cast<std::int32_t>(
        LeInteiroConfiguracao("REPLICORDA_DESPERTAR_ESPALHAR_MS", 0, 0, 600000));
    // Thresholds of --status, in minutes; the largest keeps seconds within 32 bits' reach
    // of any date arithmetic.
    constexpr std::int64_t MinutosMaximo = 100'000'000;
    // The default of 0 lies below the minimum of 1, so 0 can only mean that the variable is unset
    // or empty, and the optional then stays without a value. A 0 written out by the user is
    // refused as out of range.
    auto limite = [&](const char* nome, std::optional<int>& minutos) {
        if (auto valor = LeInteiroConfiguracao(nome, 0, 1, MinutosMaximo))
            minutos = static_cast<int>(valor);
    };
    limite("REPLICORDA_ALERTA_FALHA_MINUTOS", configuracao.alertaFalhaMinutos);
    limite("REPLICORDA_ALERTA_PENDENTE_MINUTOS", configuracao.alertaPendenteMinutos);
    limite("REPLICORDA_ALERTA_SEM_CICLO_MINUTOS", configuracao.alertaSemCicloMinutos);
    limite("REPLICORDA_ALERTA_SEM_SERVIDOR_MINUTOS", configuracao.alertaSemServidorMinutos);
    return configuracao;
}

} // namespace replicorda
