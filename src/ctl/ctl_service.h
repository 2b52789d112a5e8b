// quillmoorctl's calls to the service: what it reads (the hosted network, its clients, the
// connections) and what it changes. Changes may make polkit ask for a password, so they wait
// up to two minutes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clients/mac_address.h"
#include "platform/hotspot_options.h"
#include "remote/bus/service_link.h"

namespace qm::ctl {

// Another firewall's rule or policy that stops the shared traffic.
struct BlockerRow {
    std::string owner;  // "firewalld", "ufw", "Docker", "iptables", "iptables-legacy", "nftables"
    std::string family;
    std::string table;
    std::string chain;
    std::string traffic;                // what it stops, in words
    std::string reason;                 // its policy or the rule
    std::vector<std::string> commands;  // what allows the traffic
};

struct HotspotStatus {
    std::string state;
    std::string name;  // the SSID's bytes
    std::uint32_t maxClients = 0;
    std::string interfaceName;
    bool modeAllowed = false;
    std::string deviceId;  // the hotspot adapter's connection id ("" while unavailable)
    std::uint32_t clients = 0;
    HotspotAir air;                    // the standard and channel width while active
    std::vector<BlockerRow> blockers;  // filled by FirewallBlockers
    // The connection the clients' traffic goes out through (filled from the connections); ""
    // when none is shared.
    std::string sharedFrom;
};

struct ClientRow {
    std::string mac;
    std::string ip;
    std::string name;  // as the client gave it (not checked to be UTF-8)
    std::uint64_t joinedMicroseconds = 0;
    // What the radio reports of the link (empty where it reports nothing).
    std::optional<std::int32_t> signal;    // dBm
    std::optional<std::uint64_t> rxBytes;  // received from the client
    std::optional<std::uint64_t> txBytes;  // sent to the client
};

struct ConnectionRow {
    std::string id;
    std::string name;
    std::string deviceName;
    std::int32_t status = 0;
    std::int32_t mediaType = 0;
    std::uint32_t characteristics = 0;
    std::string role;
};

class ServiceClient {
public:
    // `link` must outlive this object.
    explicit ServiceClient(remote::ServiceLink* link) : link_(link) {}

    remote::CallOutcome Status(HotspotStatus* status);
    remote::CallOutcome Clients(std::vector<ClientRow>* clients);
    // What other firewalls stop of the shared traffic now.
    remote::CallOutcome FirewallBlockers(std::vector<BlockerRow>* blockers);
    remote::CallOutcome Connections(std::vector<ConnectionRow>* connections);
    // The id of the connection the service shared last ("" when none; also from a service
    // that does not keep it).
    remote::CallOutcome LastShared(std::string* id);

    // The widest channel the hotspot may use ("widest", "20", "40", "80"), and storing it; a
    // width the radio or the domain cannot have is refused with the reason.
    remote::CallOutcome MaxChannelWidth(std::string* width);
    remote::CallOutcome SetMaxChannelWidth(const std::string& width);
    // A first name, limit and key when none are stored (nothing otherwise).
    remote::CallOutcome InitSettings();
    remote::CallOutcome SetSettings(const std::string& name, std::uint32_t maxClients);
    // A passphrase (8 to 63 ASCII characters); sent with its NUL, kept across restarts.
    remote::CallOutcome SetKey(const std::string& passphrase);
    // The stored key as the service keeps it: a passphrase without its NUL, or the raw key's
    // bytes ("" when there is none). Needs the right to control.
    remote::CallOutcome GetKey(std::string* key, bool* isPassphrase);
    // "mode=allow": a network that is not allowed stays unavailable.
    remote::CallOutcome AllowMode();
    remote::CallOutcome ForceStart();
    remote::CallOutcome ForceStop();
    remote::CallOutcome Share(const std::string& id, const char* role);
    remote::CallOutcome Unshare(const std::string& id);
    remote::CallOutcome UnshareAll();
    // The devices kept out, and keeping one out or letting it in again.
    remote::CallOutcome Blocked(std::vector<MacAddress>* macs);
    remote::CallOutcome Block(const MacAddress& mac);
    remote::CallOutcome Unblock(const MacAddress& mac);

private:
    remote::CallOutcome Control(const char* interface, const char* member,
                                std::function<int(sd_bus_message*)> append = {});

    remote::ServiceLink* link_;
};

}  // namespace qm::ctl
