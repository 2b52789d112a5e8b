// The hotspot's options as the service keeps them for every user: the idle stop, the security,
// the band and the widest channel, in a small file of the state directory ("key = value" lines).
// Until a user changes them, the security and band of quillmoord.conf stand, the idle stop is off
// and the channel as wide as the radio allows.
#pragma once

#include <string>
#include <string_view>

#include "platform/hotspot_options.h"

namespace qm::service {

inline constexpr std::string_view kHotspotOptionsFile = "hotspot-options.conf";

// The options in `text` over `defaults`. False with the reason in `error` for a line it cannot
// take (then `options` is the defaults).
bool ParseHotspotOptions(std::string_view text, const HotspotOptions& defaults,
                         HotspotOptions* options, std::string* error);
std::string FormatHotspotOptions(const HotspotOptions& options);

// Reads `dir`/hotspot-options.conf; a missing file gives the defaults. False with a sentence in
// `error` for a file that cannot be read or used (then `options` is the defaults).
bool LoadHotspotOptions(const std::string& dir, const HotspotOptions& defaults,
                        HotspotOptions* options, std::string* error);
// Writes it atomically; 0 or errno.
int SaveHotspotOptions(const std::string& dir, const HotspotOptions& options);

}  // namespace qm::service
