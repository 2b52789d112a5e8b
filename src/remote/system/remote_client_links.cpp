#include "remote/system/remote_client_links.h"

#include <chrono>
#include <string_view>

#include "clients/mac_address.h"
#include "service/api/bus_names.h"

namespace qm::remote {

std::vector<ClientLink> ClientLinksOf(const std::vector<ServicePeer>& peers) {
    std::vector<ClientLink> links;
    for (const ServicePeer& peer : peers) {
        ClientLink link;
        if (!ParseDeviceMac(std::string_view(peer.mac), &link.mac)) {
            continue;
        }
        if (peer.joinedMicroseconds && *peer.joinedMicroseconds != 0) {
            link.joined = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::microseconds(*peer.joinedMicroseconds)));
        }
        link.signalDbm = peer.signalDbm;
        link.rxBytes = peer.rxBytes;
        link.txBytes = peer.txBytes;
        links.push_back(link);
    }
    return links;
}

std::vector<ClientLink> RemoteClientLinks::Links(
    const std::vector<std::array<std::uint8_t, 6>>& /*macs*/) {
    std::vector<ServicePeer> peers;
    return ReadServicePeers(link_, &peers) ? ClientLinksOf(peers) : std::vector<ClientLink>{};
}

qm::HotspotAir RemoteClientLinks::Air() {
    qm::HotspotAir air;
    MethodCall call{"org.freedesktop.DBus.Properties", "GetAll", [](sd_bus_message* m) {
                        return sd_bus_message_append(m, "s", bus::kHostedNetworkInterface);
                    }};
    call.timeout = kReadTimeout;
    const CallOutcome outcome = link_->Call(call, [&air](sd_bus_message* m) {
        int rc = sd_bus_message_enter_container(m, 'a', "{sv}");
        while (rc >= 0 && (rc = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((rc = sd_bus_message_read(m, "s", &key)) < 0) {
                return rc;
            }
            const std::string_view k = key != nullptr ? key : "";
            if (k == "Standard") {
                const char* text = nullptr;
                rc = sd_bus_message_read(m, "v", "s", &text);
                air.standard = text != nullptr ? text : "";
            } else if (k == "ChannelWidth") {
                rc = sd_bus_message_read(m, "v", "u", &air.widthMhz);
            } else {
                rc = sd_bus_message_skip(m, "v");
            }
            if (rc < 0 || (rc = sd_bus_message_exit_container(m)) < 0) {
                return rc;
            }
        }
        return rc < 0 ? rc : sd_bus_message_exit_container(m);
    });
    return outcome.Ok() ? air : qm::HotspotAir{};
}

}  // namespace qm::remote
