#include "platform/Localidade.h"

namespace replicorda::platform {

// The Windows client converts through the system's code pages, not the C locale.
void UsaCaracteresUtf8() {}

} // namespace replicorda::platform
