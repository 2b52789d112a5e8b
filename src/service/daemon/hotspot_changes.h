// Configure's dictionary, read and checked in one place: the settings it names with their
// values, or the sentence that says exactly what is allowed.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/hotspot_options.h"

namespace qm::service {

struct HotspotChanges {
    std::optional<std::string> name;
    std::optional<std::uint32_t> maxClients;
    std::optional<bool> allowed;
    std::optional<HotspotOptions> options;  // the options with the changes applied
};

// Reads the a{sv} at `m` into `changes` over the `current` options and checks each value (a
// client limit against `maxClientsLimit`). < 0: the message cannot be read; 0: refused, the
// sentence in `why`; 1: every value is allowed.
int ReadHotspotChanges(sd_bus_message* m, const HotspotOptions& current,
                       std::uint32_t maxClientsLimit, HotspotChanges* changes, std::string* why);

}  // namespace qm::service
