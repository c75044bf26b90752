#pragma once
// The content of a benchmark PDV database as text, to tell whether the service and the floor
// left the same end state: every replicated table and the register row (with the product
// hash stamp), rows sorted. Columns the database fills by itself on insert
// (DATAHORA_ATUALIZACAO) are left out; a text blob is compared by its hash.

#include "ServidorFirebird.h"

#include <filesystem>
#include <string>

namespace replicorda::bench {

std::string EstadoPdv(test::ServidorFirebird& servidor, const std::filesystem::path& pdv);

// The first line where two states differ, with both versions, or "" when they are equal.
std::string PrimeiraDiferenca(const std::string& a, const std::string& b);

} // namespace replicorda::bench
