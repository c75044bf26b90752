#pragma once
// Where the two databases are: the SYSEMP.DAT beside the executable, shared with the
// point-of-sale software, names the server and the PDV database. Read afresh on every call
// and never written.

#include <filesystem>
#include <string>

namespace replicorda {

// One database's place as SYSEMP.DAT names it.
struct EnderecoBanco {
    std::string host, porta, base;
    // "host/port:path", the connection string of a cycle.
    std::string Texto() const { return host + "/" + porta + ":" + base; }
};

// The server ("COMUNICAÇÃO SERVIDOR") or PDV ("COMUNICAÇÃO PAF-ECF") section of the
// SYSEMP.DAT in `pasta`: Host and Base empty and Porta 3050 when missing.
EnderecoBanco LeEnderecoSysemp(const std::filesystem::path& pasta, bool servidor);

// Where a connection string came from, for the error entry of a connection that fails:
// "Conexão <text> de <folder>/SYSEMP.DAT [<section>]".
std::string OrigemEndereco(const std::filesystem::path& pasta, bool servidor,
                           const std::string& texto);

} // namespace replicorda
