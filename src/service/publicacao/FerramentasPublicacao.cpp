/*
 * Makes what a published update needs: a key pair, a signed build and the SQL script that stores
 * it. AssinaArquivo reads its options, checks the build's platform and embedded version, and only
 * then signs; the same signed bytes go to the blob file and, on request, through ScriptPublicacao
 * into the script. The password tool stands apart and depends on the configuration for its key. It
 * turns encoding errors into an exit code, while the other tools let exceptions reach the caller.
 */
#include "service/publicacao/FerramentasPublicacao.h"

#include "db/TextoSql.h"
#include "platform/Arquivos.h"
#include "platform/Executavel.h"
#include "platform/Terminal.h"
#include "service/Configuracao.h"
#include "service/Rotinas.h"
#include "service/SenhaBanco.h"
#include "service/atualizacao/AssinaturaAtualizacao.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace replicorda {

using namespace replicorda::platform;

// End of input and an empty line are treated alike and give 2; a failure to read the configuration
// or to encode gives 1. Error messages go to standard error, which keeps them out of the encoded
// text on standard output.
int EmbaralhaSenha() {
    const std::string senha = LeLinhaSemEco("Password: ").value_or("");
    if (senha.empty()) {
        std::cerr << "replicorda: no password on standard input" << std::endl;
        return 2;
    }
    try {
        std::cout << CodificaSenha(senha, LeConfiguracao().chaveSenha) << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "replicorda: " << e.what() << std::endl;
        return 1;
    }
}

int CriaChaves(const std::string& pasta) {
    std::filesystem::path base =
        pasta.empty() ? std::filesystem::current_path() : std::filesystem::path(pasta);
    auto par = GeraChaves();
    // The secret key goes first because GravaChave refuses to overwrite it. When one already
    // exists, the exception leaves the public key file untouched and the old pair still matches.
    GravaChave(base / ArquivoChaveSecreta, par.secreta, true);
    GravaChave(base / ArquivoChavePublica, par.publica, false);
    std::cout << "Secret key: " << (base / ArquivoChaveSecreta).string()
              << " (keep it with the publisher only)\n"
              << "Public key: " << (base / ArquivoChavePublica).string()
              << " (copy it beside the executable on every station)" << std::endl;
    return 0;
}

// One transaction: isql cannot read a file into a blob, so the bytes travel as binary literals
// appended in pieces that fit a statement.
std::string ScriptPublicacao(const std::string& blob, const std::string& versao) {
    static const char digitos[] = "0123456789ABCDEF";
    // SET BAIL ON makes isql stop at the first error, so a failed piece never reaches the COMMIT.
    // ARQUIVO starts as NULL, which also drops the bytes of an earlier build.
    std::string script = "SET BAIL ON;\nSET NAMES WIN1252;\n"
                         "UPDATE OR INSERT INTO ARQUIVOS_SECUNDARIOS (NOME, VERSAO, ARQUIVO) "
                         "VALUES ('Replicorda', " +
                         db::LiteralSql(versao) + ", NULL) MATCHING (NOME);\n";
    // Each byte becomes two hexadecimal digits, so a full piece is a literal of 32000 digits. A
    // blob of 40000 bytes gives three updates, of 16000, 16000 and 8000 bytes.
    const std::size_t pedaco = 16000;
    for (std::size_t i = 0; i < blob.size(); i += pedaco) {
        std::string hex;
        // The unsigned type keeps bytes from 0x80 up from becoming negative indexes. Byte 0x4A
        // gives digits 4 and 10, written "4A".
        for (unsigned char c : blob.substr(i, pedaco)) {
            hex += digitos[c >> 4];
            hex += digitos[c & 15];
        }
        // The first piece is assigned and the later ones appended, because NULL || x is NULL in
        // SQL and an append to the fresh row would store nothing.
        script += std::string("UPDATE ARQUIVOS_SECUNDARIOS SET ARQUIVO = ") +
                  (i == 0 ? "" : "ARQUIVO || ") + "x'" + hex + "' WHERE NOME = 'Replicorda';\n";
    }
    return script + "COMMIT;\n";
}

int AssinaArquivo(const std::vector<std::string>& argumentos) {
    std::string arquivo, versao, chave, saida, sql;
    // Starts at 1 because the first argument is the option that chose this tool.
    for (std::size_t i = 1; i < argumentos.size(); ++i) {
        const auto& a = argumentos[i];
        // Takes the argument after the option and moves the loop's index past it. The value is
        // taken as it is, even when it begins with "--", and a repeated option keeps its last
        // value.
        auto valor = [&]() -> std::string {
            if (i + 1 >= argumentos.size())
                throw std::invalid_argument(a + " needs a value");
            return argumentos[++i];
        };
        if (a == "--versao")
            versao = valor();
        else if (a == "--key")
            chave = valor();
        else if (a == "--out")
            saida = valor();
        else if (a == "--sql")
            sql = valor();
        else if (arquivo.empty())
            arquivo = a;
        else
            throw std::invalid_argument("unexpected argument " + a);
    }
    // An option given with an empty value counts as missing.
    if (arquivo.empty() || versao.empty() || chave.empty())
        throw std::invalid_argument("usage: replicorda --sign-update FILE --versao TEXT --key "
                                    "SECRETFILE [--out BLOBFILE] [--sql SCRIPTFILE]");
    if (saida.empty())
        saida = arquivo + ".signed";
    auto executavel = LeArquivo(arquivo);
    if (!executavel)
        throw std::invalid_argument("no file " + arquivo);
    // The stations install a build only when VERSAO, the signed version and the version the
    // file carries are one and the same, and only for their own platform.
    const auto plataforma = PlataformaDoArquivo(arquivo);
    if (plataforma == PlataformaExecutavel::Desconhecida)
        throw std::invalid_argument(arquivo + " is not an executable for Linux x86-64 or "
                                              "Windows x86-64; nothing was signed");
    // Compared as text, so a version that differs only in its zeros is refused. Both checks come
    // before the signing and the first write, so a refusal leaves no output file.
    const std::string propria = TextoVersao(VersaoEmbutida(arquivo));
    if (propria != versao)
        throw std::invalid_argument(arquivo + " carries the version " + propria + ", not " +
                                    versao + "; nothing was signed");
    // The secret key is 64 bytes long; the 32-byte public key file given by mistake is rejected by
    // LeChave.
    auto blob = AssinaAtualizacao(*executavel, plataforma, versao, LeChave(chave, 64));
    GravaArquivo(saida, blob);
    std::cout << saida << std::endl;
    if (!sql.empty()) {
        GravaArquivo(sql, ScriptPublicacao(blob, versao));
        std::cout << sql << std::endl;
    }
    return 0;
}

} // namespace replicorda
