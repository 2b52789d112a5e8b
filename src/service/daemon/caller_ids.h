// Who is calling: the effective uid of a bus connection, as the bus reports it (never a value
// from the message), asked once per unique name and forgotten when the name leaves the bus.
#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <optional>
#include <string>
#include <unordered_map>

namespace qm::service {

class CallerIds {
public:
    // The sender's uid; nothing when the bus cannot say (the sender has left, for example).
    std::optional<uid_t> Uid(sd_bus_message* call);
    // The name left the bus.
    void Forget(const std::string& uniqueName) { uids_.erase(uniqueName); }

private:
    std::unordered_map<std::string, uid_t> uids_;
};

}  // namespace qm::service
