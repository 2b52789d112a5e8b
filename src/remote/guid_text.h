// GUIDs in registry form ("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), as the service names
// adapters and connections.
#pragma once

#include <string>
#include <string_view>

#include "util/guid.h"

namespace qm::remote {

// Upper-case hex digits, with braces.
std::string FormatGuid(const qm::Guid& guid);
// Accepts upper or lower case, with or without braces; false for anything else.
bool ParseGuid(std::string_view text, qm::Guid* guid);

}  // namespace qm::remote
