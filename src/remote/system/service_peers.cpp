#include "remote/system/service_peers.h"

#include <string_view>

#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"

namespace qm::remote {
namespace {

int ReadPeer(sd_bus_message* reply, ServicePeer* peer) {
    int rc = 0;
    while ((rc = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((rc = sd_bus_message_read(reply, "s", &key)) < 0) {
            return rc;
        }
        const std::string_view k = key != nullptr ? key : "";
        std::string* field = k == "mac"    ? &peer->mac
                             : k == "ip"   ? &peer->ip
                             : k == "name" ? &peer->name
                                           : nullptr;
        std::optional<std::uint64_t>* count = k == "joined"     ? &peer->joinedMicroseconds
                                              : k == "rx_bytes" ? &peer->rxBytes
                                              : k == "tx_bytes" ? &peer->txBytes
                                                                : nullptr;
        if (field != nullptr) {
            const char* text = nullptr;
            if ((rc = sd_bus_message_read(reply, "v", "s", &text)) < 0) {
                return rc;
            }
            *field = text != nullptr ? text : "";
        } else if (count != nullptr) {
            std::uint64_t value = 0;
            if ((rc = sd_bus_message_read(reply, "v", "t", &value)) < 0) {
                return rc;
            }
            *count = value;
        } else if (k == "signal") {
            std::int32_t dbm = 0;
            if ((rc = sd_bus_message_read(reply, "v", "i", &dbm)) < 0) {
                return rc;
            }
            peer->signalDbm = dbm;
        } else if ((rc = sd_bus_message_skip(reply, "v")) < 0) {
            return rc;
        }
        if ((rc = sd_bus_message_exit_container(reply)) < 0) {
            return rc;
        }
    }
    return rc;
}

int ReadPeers(sd_bus_message* reply, std::vector<ServicePeer>* peers) {
    int rc = sd_bus_message_enter_container(reply, 'a', "a{sv}");
    if (rc < 0) {
        return rc;
    }
    while ((rc = sd_bus_message_enter_container(reply, 'a', "{sv}")) > 0) {
        ServicePeer peer;
        if ((rc = ReadPeer(reply, &peer)) < 0 || (rc = sd_bus_message_exit_container(reply)) < 0) {
            return rc;
        }
        peers->push_back(std::move(peer));
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(reply);
}

}  // namespace

std::vector<lnx::KnownAddress> KnownAddressesOf(const std::vector<ServicePeer>& peers) {
    std::vector<lnx::KnownAddress> known;
    for (const ServicePeer& peer : peers) {
        lnx::KnownAddress k;
        if (lnx::ParseKnownAddress(peer.mac, peer.ip, &k)) {
            known.push_back(k);
        }
    }
    return known;
}

bool ReadServicePeers(ServiceLink* link, std::vector<ServicePeer>* peers) {
    std::vector<ServicePeer> read;
    MethodCall call{bus::kHostedNetworkInterface, "GetPeers", {}};
    call.timeout = kReadTimeout;
    const CallOutcome outcome =
        link->Call(call, [&read](sd_bus_message* reply) { return ReadPeers(reply, &read); });
    if (!outcome.Ok()) {
        return false;
    }
    *peers = std::move(read);
    return true;
}

}  // namespace qm::remote
