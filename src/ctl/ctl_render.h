// quillmoorctl's output: plain text for people (aligned columns, every byte that could upset a
// terminal escaped) and JSON for programs (one object or array, fields in a fixed order).
//
// Texts the service passes on unchecked (network names, clients' host names) may hold bytes
// that are not UTF-8: in JSON each such byte becomes U+FFFD, and the network name's exact
// bytes are also given in hex ("name_hex"); in text each becomes \xHH.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/ctl_service.h"

namespace qm::ctl {

// What a hotspot that shares no connection is said to be.
inline constexpr char kNotSharing[] = "not sharing an Internet connection";

// Printable UTF-8 as it is; control characters, a backslash and bytes that are not UTF-8 as
// \xHH.
std::string TerminalText(std::string_view bytes);
// Valid UTF-8: every byte that does not belong to a well-formed sequence becomes U+FFFD.
std::string Utf8WithReplacements(std::string_view bytes);
// Lower-case hex, two digits a byte.
std::string HexBytes(std::string_view bytes);
// "2026-12-15T08:52:03Z" for microseconds since 1970 (UTC); "" for 0.
std::string UtcTime(std::uint64_t microseconds);
// "42s", "3m07s", "2h05m09s", "3d04h05m".
std::string DurationText(std::uint64_t seconds);
// "512 B", "1.5 KiB", "12.3 MiB", ... (powers of 1024, one decimal past bytes).
std::string ByteText(std::uint64_t bytes);
// Microseconds since 1970 (UTC) now.
std::uint64_t NowMicroseconds();
// The kind of link a connection's type stands for ("lan", "tunnel", "phone", "bridge",
// "none"), as the JSON's "media" has always said it; "unknown" for a type the service adds.
std::string MediaWord(std::string_view type);

std::string RenderStatus(const HotspotStatus& status, bool json);
// How long each client has been connected counts up to `nowMicroseconds`.
std::string RenderClients(const std::vector<ClientRow>& clients, bool json,
                          std::uint64_t nowMicroseconds = NowMicroseconds());
std::string RenderConnections(const std::vector<ConnectionRow>& connections, bool json);
// One address a line (nothing for an empty list), or a JSON array of address strings.
std::string RenderBlocked(const std::vector<MacAddress>& macs, bool json);

}  // namespace qm::ctl
