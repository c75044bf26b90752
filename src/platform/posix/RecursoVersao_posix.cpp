/*
 * Reads a program's version from a named section of its ELF file through libelf, and names the
 * platform of this build. The file is opened, handed to libelf and searched header by header; the
 * first section with the right name decides the result. A file that cannot be opened, is not ELF
 * or holds no valid block ends in ErroVersao.
 */
#include "platform/Codificacao.h"
#include "platform/Executavel.h"
#include "platform/RecursoVersao.h"
#include "platform/posix/Descritor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <string>
#include <unistd.h>

// The build stores the fixed file information in the ELF section ".file_version", laid
// out as the root block of a Windows version resource: signature, structure version,
// then the file version as its most and least significant 32-bit words.

namespace replicorda::platform {
namespace {

constexpr const char* NomeSecao = ".file_version";
constexpr std::uint32_t Assinatura = 0xFEEF04BD;

// Owns the libelf handle but not the descriptor under it. elf_begin may give null, so Ponteiro()
// has to be checked before use; a copy would call elf_end twice.
class ElfAberto {
public:
    explicit ElfAberto(int fd) : elf_(elf_begin(fd, ELF_C_READ, nullptr)) {}
    ~ElfAberto() {
        if (elf_)
            elf_end(elf_);
    }
    ElfAberto(const ElfAberto&) = delete;
    ElfAberto& operator=(const ElfAberto&) = delete;
    Elf* Ponteiro() const { return elf_; }

private:
    Elf* elf_;
};

// Joins the bytes one by one, so neither the host's byte order nor the alignment of p matters: 01
// 02 03 04 gives 0x01020304 when bigEndian and 0x04030201 otherwise.
std::uint32_t Palavra(const unsigned char* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                        std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]))
                     : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]));
}

} // namespace

NumerosVersao LeVersaoArquivo(const std::filesystem::path& caminho) {
    const std::string nome = TextoDeCaminho(caminho);
    posix::Descritor arquivo(caminho, O_RDONLY);
    if (arquivo.Numero() < 0)
        throw ErroVersao("Cannot read the version of \"" + nome + "\": " + std::strerror(errno));
    // libelf needs its version agreed before elf_begin is called.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw ErroVersao(std::string("libelf: ") + elf_errmsg(-1));
    // Declared after the descriptor, so it is destroyed first, while the descriptor is still open.
    ElfAberto elf(arquivo.Numero());
    if (!elf.Ponteiro() || elf_kind(elf.Ponteiro()) != ELF_K_ELF)
        throw ErroVersao("\"" + nome + "\" is not an executable file");

    GElf_Ehdr cabecalho;
    std::size_t indiceNomes = 0;
    if (!gelf_getehdr(elf.Ponteiro(), &cabecalho) ||
        elf_getshdrstrndx(elf.Ponteiro(), &indiceNomes) != 0)
        throw ErroVersao("\"" + nome + "\": " + elf_errmsg(-1));
    const bool bigEndian = cabecalho.e_ident[EI_DATA] == ELFDATA2MSB;

    for (Elf_Scn* secao = elf_nextscn(elf.Ponteiro(), nullptr); secao;
         secao = elf_nextscn(elf.Ponteiro(), secao)) {
        GElf_Shdr cabecalhoSecao;
        if (!gelf_getshdr(secao, &cabecalhoSecao))
            continue;
        const char* nomeSecao = elf_strptr(elf.Ponteiro(), indiceNomes, cabecalhoSecao.sh_name);
        if (!nomeSecao || std::strcmp(nomeSecao, NomeSecao) != 0)
            continue;
        // Raw data comes without byte-order conversion, which is why Palavra is told the file's
        // order.
        Elf_Data* dados = elf_rawdata(secao, nullptr);
        // The four words read below end at byte 16. A short block or a wrong signature stops the
        // search and reaches the final throw.
        if (!dados || !dados->d_buf || dados->d_size < 16)
            break;
        auto* p = static_cast<const unsigned char*>(dados->d_buf);
        if (Palavra(p, bigEndian) != Assinatura)
            break;
        std::uint32_t ms = Palavra(p + 8, bigEndian);
        std::uint32_t ls = Palavra(p + 12, bigEndian);
        // Each word holds two numbers, the high half first: ms 0x00020005 and ls 0x0001000A give
        // 2.5.1.10.
        return NumerosVersao{
            static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
            static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
    }
    throw ErroVersao("\"" + nome + "\" carries no version information");
}

} // namespace replicorda::platform

namespace replicorda::platform {

// The POSIX build is made for Linux on x86-64 only.
PlataformaExecutavel PlataformaPropria() {
    return PlataformaExecutavel::LinuxX86_64;
}

} // namespace replicorda::platform
