#pragma once
// The service's source in the Application event log: the key the Event Viewer reads,
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<service>, with the event types
// the service reports (error, warning, information). No message file is registered: the
// Event Viewer shows each event's own text after its note that the description is missing.

#include "platform/Diario.h"

#include <string>
#include <string_view>
#include <vector>

namespace replicorda::platform::win32 {

// The key's path below HKEY_LOCAL_MACHINE.
std::wstring ChaveFonteEventos(const std::string& servico);

// Creates or updates the key; throws the system's text when it cannot.
void RegistraFonteEventos(const std::string& servico);

// Deletes the key; a key that is not there, or cannot go, is left as it is.
void RemoveFonteEventos(const std::string& servico) noexcept;

// An event's text: the message, then one "NAME=value" line (CRLF) for each field.
std::string TextoEvento(std::string_view mensagem, const std::vector<CampoDiario>& campos);

} // namespace replicorda::platform::win32
