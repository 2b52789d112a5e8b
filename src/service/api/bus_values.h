// Values as they travel on the service's bus API, shared by the daemon and its clients: the
// hosted network's state names, connection ids in registry form, MAC addresses as text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/guid.h"

namespace qm::bus {

// "unavailable", "idle" or "active" for the WLAN API's state numbers 0, 1, 2; null otherwise.
const char* StateName(std::int32_t state);
// The state number of a state name; false for anything else.
bool StateFromName(std::string_view name, std::int32_t* state);

// "{6B1A52D0-1E4C-4F0B-9A31-5C028E441001}": braces, upper-case hex.
std::string GuidText(const Guid& guid);
// Reads the registry form (either case); false for anything else.
bool GuidFromText(std::string_view text, Guid* guid);

// "aa:bb:cc:dd:ee:ff".
std::string MacText(const std::array<std::uint8_t, 6>& mac);

}  // namespace qm::bus
