/*
 * Tells from a file's bytes whether it is an x86-64 executable for Linux or Windows, and extracts
 * the version embedded in it. Both public readers open a Leitor and try the ELF test before the PE
 * one; CabecalhoPe also yields the position from which VersaoPe starts. VersaoElf searches the
 * section table and VersaoPe descends the resource tree, and both end at a block with the same
 * signature, whose words DeFixa splits. Reads outside the file travel up as empty optionals, which
 * VersaoEmbutida turns into ErroVersao.
 */
#include "platform/Executavel.h"

#include "platform/Codificacao.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace replicorda::platform {
namespace {

constexpr std::uint32_t AssinaturaVersao = 0xFEEF04BD;

// Random access to a file's bytes; a read past the end gives nothing.
class Leitor {
public:
    explicit Leitor(const std::filesystem::path& caminho) : arquivo_(caminho, std::ios::binary) {
        if (arquivo_) {
            arquivo_.seekg(0, std::ios::end);
            tamanho_ = static_cast<std::uint64_t>(arquivo_.tellg());
        }
    }
    bool Aberto() const { return static_cast<bool>(arquivo_); }

    std::optional<std::vector<unsigned char>> Le(std::uint64_t posicao, std::size_t quantos) {
        // Positions come from the file itself and may be huge; subtracting from the size cannot
        // wrap, as `posicao + quantos` could. The test also keeps the allocation below within the
        // file's size.
        if (posicao > tamanho_ || quantos > tamanho_ - posicao)
            return std::nullopt;
        std::vector<unsigned char> bytes(quantos);
        // An earlier failed read leaves the stream's error bits set, which would make this read
        // fail too.
        arquivo_.clear();
        arquivo_.seekg(static_cast<std::streamoff>(posicao));
        arquivo_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(quantos));
        if (!arquivo_)
            return std::nullopt;
        return bytes;
    }
    std::optional<std::uint64_t> Numero(std::uint64_t posicao, std::size_t bytes) {
        auto b = Le(posicao, bytes);
        if (!b)
            return std::nullopt;
        std::uint64_t n = 0;
        // Little-endian: going from the last byte to the first puts the highest byte on top, so 50
        // 45 00 00 gives 0x00004550. Up to 8 bytes fit.
        for (std::size_t i = bytes; i-- > 0;)
            n = n << 8 | (*b)[i];
        return n;
    }

private:
    std::ifstream arquivo_;
    std::uint64_t tamanho_ = 0;
};

bool EhElfLinuxX86_64(Leitor& l) {
    auto ident = l.Le(0, 20);
    if (!ident)
        return false;
    const auto& e = *ident;
    const std::uint16_t tipo = static_cast<std::uint16_t>(e[16] | e[17] << 8);
    const std::uint16_t maquina = static_cast<std::uint16_t>(e[18] | e[19] << 8);
    return e[0] == 0x7F && e[1] == 'E' && e[2] == 'L' && e[3] == 'F' && e[4] == 2 /* 64-bit */ &&
           e[5] == 1 /* little-endian */ && (e[7] == 0 || e[7] == 3) /* System V, GNU */ &&
           (tipo == 2 || tipo == 3) /* executable, PIE */ && maquina == 62 /* x86-64 */;
}

// Position of the PE signature of a PE32+ x86-64 executable image.
std::optional<std::uint64_t> CabecalhoPe(Leitor& l) {
    auto mz = l.Le(0, 2);
    if (!mz || (*mz)[0] != 'M' || (*mz)[1] != 'Z')
        return std::nullopt;
    // The DOS header holds the position of the PE signature at 0x3C; the fields below are counted
    // from that signature, with the optional header at +24.
    auto pe = l.Numero(0x3C, 4);
    if (!pe)
        return std::nullopt;
    auto assinatura = l.Numero(*pe, 4);
    auto maquina = l.Numero(*pe + 4, 2);
    auto caracteristicas = l.Numero(*pe + 22, 2);
    auto magica = l.Numero(*pe + 24, 2);
    // An empty optional differs from any number, so failed reads are refused by the comparisons;
    // `caracteristicas` needs its own test because it is dereferenced.
    if (assinatura != 0x00004550 || maquina != 0x8664 || !caracteristicas ||
        !(*caracteristicas & 0x0002) /* executable image */ || (*caracteristicas & 0x2000) /* DLL */
        || magica != 0x20B /* PE32+ */)
        return std::nullopt;
    return *pe;
}

NumerosVersao DeFixa(std::uint64_t ms, std::uint64_t ls) {
    // Each 32-bit word holds two numbers, the higher half first: `ms` 0x00020005 gives 2 and 5.
    return NumerosVersao{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
                         static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
}

// The ".file_version" section that the build writes: the fixed file information of a
// version resource (signature, structure version, most and least significant words).
std::optional<NumerosVersao> VersaoElf(Leitor& l) {
    // These ELF64 header fields describe the section table: its position, the size of an entry,
    // the number of entries and the index of the section that holds the names.
    auto inicio = l.Numero(0x28, 8);
    auto tamanhoEntrada = l.Numero(0x3A, 2);
    auto quantas = l.Numero(0x3C, 2);
    auto indiceNomes = l.Numero(0x3E, 2);
    // An entry under 64 bytes could not hold the fields read below, and the names' index must fall
    // within the table.
    if (!inicio || !tamanhoEntrada || *tamanhoEntrada < 64 || !quantas || !indiceNomes ||
        *indiceNomes >= *quantas)
        return std::nullopt;
    auto nomes = l.Numero(*inicio + *indiceNomes * *tamanhoEntrada + 0x18, 8);
    if (!nomes)
        return std::nullopt;
    const std::string procurado = ".file_version";
    for (std::uint64_t i = 0; i < *quantas; ++i) {
        const std::uint64_t entrada = *inicio + i * *tamanhoEntrada;
        auto nome = l.Numero(entrada, 4);
        auto posicao = l.Numero(entrada + 0x18, 8);
        auto tamanho = l.Numero(entrada + 0x20, 8);
        if (!nome || !posicao || !tamanho)
            return std::nullopt;
        // One byte beyond the name is read so that the terminator is compared too; a longer name
        // that merely starts the same does not match.
        auto texto = l.Le(*nomes + *nome, procurado.size() + 1);
        if (!texto || std::string(texto->begin(), texto->end()) != procurado + '\0' ||
            *tamanho < 16)
            continue;
        // Once a section of this name and sufficient size is found, a wrong signature ends the
        // search; later sections are not tried.
        if (l.Numero(*posicao, 4) != AssinaturaVersao)
            return std::nullopt;
        auto ms = l.Numero(*posicao + 8, 4);
        auto ls = l.Numero(*posicao + 12, 4);
        if (!ms || !ls)
            return std::nullopt;
        return DeFixa(*ms, *ls);
    }
    return std::nullopt;
}

// The fixed file information of the first RT_VERSION resource (any name, any language).
std::optional<NumerosVersao> VersaoPe(Leitor& l, std::uint64_t pe) {
    auto secoes = l.Numero(pe + 6, 2);
    auto tamanhoOpcional = l.Numero(pe + 20, 2);
    const std::uint64_t opcional = pe + 24;
    auto diretorios = l.Numero(opcional + 108, 4);
    // The resource directory is the third entry of the data directories (index 2, 8 bytes each),
    // so at least three must exist.
    if (!secoes || !tamanhoOpcional || !diretorios || *diretorios < 3)
        return std::nullopt;
    auto rvaRecursos = l.Numero(opcional + 112 + 2 * 8, 4);
    if (!rvaRecursos || *rvaRecursos == 0)
        return std::nullopt;
    const std::uint64_t tabela = opcional + *tamanhoOpcional;
    // Turns an address of the loaded image into a file position through the section that contains
    // it: with `endereco` 0x3000 and `bruto` 0x1A00, 0x3010 becomes 0x1A10.
    auto posicaoDe = [&](std::uint64_t rva) -> std::optional<std::uint64_t> {
        for (std::uint64_t i = 0; i < *secoes; ++i) {
            const std::uint64_t s = tabela + i * 40;
            auto tamanhoVirtual = l.Numero(s + 8, 4);
            auto endereco = l.Numero(s + 12, 4);
            auto tamanhoBruto = l.Numero(s + 16, 4);
            auto bruto = l.Numero(s + 20, 4);
            if (!tamanhoVirtual || !endereco || !tamanhoBruto || !bruto)
                return std::nullopt;
            const std::uint64_t extensao = std::max(*tamanhoVirtual, *tamanhoBruto);
            if (rva >= *endereco && rva < *endereco + extensao)
                return rva - *endereco + *bruto;
        }
        return std::nullopt;
    };
    auto raiz = posicaoDe(*rvaRecursos);
    if (!raiz)
        return std::nullopt;
    // One level of the resource tree: the entry with `id`, or the first when none given.
    auto entrada = [&](std::uint64_t diretorio,
                       std::optional<std::uint32_t> id) -> std::optional<std::uint64_t> {
        auto nomeadas = l.Numero(diretorio + 12, 2);
        auto numeradas = l.Numero(diretorio + 14, 2);
        if (!nomeadas || !numeradas)
            return std::nullopt;
        for (std::uint64_t i = 0; i < *nomeadas + *numeradas; ++i) {
            auto nome = l.Numero(diretorio + 16 + i * 8, 4);
            auto dados = l.Numero(diretorio + 20 + i * 8, 4);
            if (!nome || !dados)
                return std::nullopt;
            // Named entries come first and hold a name's offset instead of an id, so only those
            // from `*nomeadas` on are compared.
            if (!id || (i >= *nomeadas && *nome == *id))
                return *dados;
        }
        return std::nullopt;
    };
    std::uint64_t nivel = *raiz;
    std::optional<std::uint32_t> id = 16; // RT_VERSION
    // Two levels are descended here, the type by its id and then the first name; the third, the
    // language, is read after the loop. The high bit marks a subdirectory, and its offset counts
    // from the root, not from the current level.
    for (int i = 0; i < 2; ++i) {
        auto dados = entrada(nivel, id);
        if (!dados || !(*dados & 0x80000000u))
            return std::nullopt;
        nivel = *raiz + (*dados & 0x7FFFFFFFu);
        id.reset();
    }
    auto folha = entrada(nivel, std::nullopt);
    if (!folha || (*folha & 0x80000000u))
        return std::nullopt;
    // The leaf is found relative to the root, but its first field is an image address, so it goes
    // through `posicaoDe` again.
    auto rvaDados = l.Numero(*raiz + *folha, 4);
    if (!rvaDados)
        return std::nullopt;
    auto info = posicaoDe(*rvaDados);
    if (!info)
        return std::nullopt;
    // VS_VERSIONINFO: three 16-bit words, the key "VS_VERSION_INFO" in UTF-16 with its
    // terminator, padding to 32 bits, then the fixed file information.
    const std::u16string chave = u"VS_VERSION_INFO";
    // The loop runs one step past the key's 15 characters to check the terminating zero.
    for (std::size_t i = 0; i <= chave.size(); ++i)
        if (l.Numero(*info + 6 + 2 * i, 2) != (i < chave.size() ? chave[i] : 0))
            return std::nullopt;
    // Rounds up to a multiple of 4: 6 + 2 * 16 = 38 bytes of words and key put the fixed
    // information at +40.
    const std::uint64_t fixa = *info + ((6 + 2 * (chave.size() + 1) + 3) & ~std::uint64_t(3));
    if (l.Numero(fixa, 4) != AssinaturaVersao)
        return std::nullopt;
    auto ms = l.Numero(fixa + 8, 4);
    auto ls = l.Numero(fixa + 12, 4);
    if (!ms || !ls)
        return std::nullopt;
    return DeFixa(*ms, *ls);
}

} // namespace

const char* NomePlataforma(PlataformaExecutavel plataforma) {
    switch (plataforma) {
    case PlataformaExecutavel::LinuxX86_64:
        return "Linux x86-64";
    case PlataformaExecutavel::WindowsX86_64:
        return "Windows x86-64";
    default:
        return "unknown";
    }
}

PlataformaExecutavel PlataformaDoArquivo(const std::filesystem::path& caminho) {
    Leitor l(caminho);
    // A file that cannot be opened is reported like an unrecognised one; VersaoEmbutida throws in
    // both cases.
    if (!l.Aberto())
        return PlataformaExecutavel::Desconhecida;
    if (EhElfLinuxX86_64(l))
        return PlataformaExecutavel::LinuxX86_64;
    if (CabecalhoPe(l))
        return PlataformaExecutavel::WindowsX86_64;
    return PlataformaExecutavel::Desconhecida;
}

NumerosVersao VersaoEmbutida(const std::filesystem::path& caminho) {
    const std::string nome = TextoDeCaminho(caminho);
    Leitor l(caminho);
    if (!l.Aberto())
        throw ErroVersao("Cannot read \"" + nome + "\"");
    std::optional<NumerosVersao> versao;
    if (EhElfLinuxX86_64(l))
        versao = VersaoElf(l);
    else if (auto pe = CabecalhoPe(l))
        versao = VersaoPe(l, *pe);
    else
        throw ErroVersao("\"" + nome +
                         "\" is not an executable for Linux x86-64 or Windows x86-64");
    // The format was recognised, but its version block is absent or malformed.
    if (!versao)
        throw ErroVersao("\"" + nome + "\" carries no version information");
    return *versao;
}

} // namespace replicorda::platform
