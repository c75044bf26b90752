#pragma once
// Replication statements and their application to the PDV database.

#include <string>

namespace replicorda {

// Deletes an applied queue entry by its three key values (decimal texts) in TRServidor,
// without committing. A refused deletion is logged and gives false.
bool ApagaExporta(const std::string& codigoText, const std::string& filialText,
                  const std::string& caixaText);

} // namespace replicorda
