#pragma once
// The publisher's tools, run from the command line at head office and never by the
// service: the update key pair, the signed blob of a build (and the isql script that
// stores it), and the scrambled text of a vault password. Each prints what it wrote or
// made to standard output and returns the process exit code; a failure of the files or
// arguments throws with the reason.

#include <string>
#include <vector>

namespace replicorda {

// --scramble-password: reads one line from standard input, without echo at a terminal,
// and prints the text to store in SENHAS for it. The password never appears on a command
// line.
int EmbaralhaSenha();

// --make-update-key [FOLDER]: writes a new update key pair into `pasta` (the current
// folder when empty); the secret key is readable by its owner only and is never
// overwritten.
int CriaChaves(const std::string& pasta);

// --sign-update FILE --versao TEXT --key SECRETFILE [--out BLOBFILE] [--sql SCRIPTFILE]:
// writes the blob to store in ARQUIVOS_SECUNDARIOS.ARQUIVO for an executable and the
// VERSAO text it is published with. `argumentos` starts with "--sign-update".
int AssinaArquivo(const std::vector<std::string>& argumentos);

// An isql script that stores `blob` as the server's Replicorda build, version `versao`.
std::string ScriptPublicacao(const std::string& blob, const std::string& versao);

} // namespace replicorda
