#include "remote/system/remote_resolver.h"

#include <cstdio>
#include <string_view>

#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"

namespace qm::remote {

namespace {

// The "name" of the peer whose "ip" is `dotted` in a GetPeers reply ("" when none).
int FindName(sd_bus_message* reply, const std::string& dotted, std::string* name) {
    int rc = sd_bus_message_enter_container(reply, 'a', "a{sv}");
    if (rc < 0) {
        return rc;
    }
    while ((rc = sd_bus_message_enter_container(reply, 'a', "{sv}")) > 0) {
        std::string ip;
        std::string host;
        while ((rc = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((rc = sd_bus_message_read(reply, "s", &key)) < 0) {
                return rc;
            }
            const std::string_view k = key != nullptr ? key : "";
            const char* text = nullptr;
            if (k == "ip" || k == "name") {
                if ((rc = sd_bus_message_read(reply, "v", "s", &text)) < 0) {
                    return rc;
                }
                (k == "ip" ? ip : host) = text != nullptr ? text : "";
            } else if ((rc = sd_bus_message_skip(reply, "v")) < 0) {
                return rc;
            }
            if ((rc = sd_bus_message_exit_container(reply)) < 0) {
                return rc;
            }
        }
        if (rc < 0 || (rc = sd_bus_message_exit_container(reply)) < 0) {
            return rc;
        }
        if (ip == dotted && !host.empty()) {
            *name = host;
        }
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(reply);
}

}  // namespace

std::optional<std::string> PeersFirstResolver::GetHostByAddr(const Ipv4Address& address) {
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", address[0], address[1], address[2],
                  address[3]);
    std::string name;
    MethodCall call{bus::kHostedNetworkInterface, "GetPeers", {}};
    call.timeout = kReadTimeout;
    const CallOutcome outcome =
        link_->Call(call, [&](sd_bus_message* reply) { return FindName(reply, dotted, &name); });
    if (outcome.Ok() && !name.empty()) {
        return name;
    }
    return system_ != nullptr ? system_->GetHostByAddr(address) : std::nullopt;
}

}  // namespace qm::remote
