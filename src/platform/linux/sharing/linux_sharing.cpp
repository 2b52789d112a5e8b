/*
 * Turns the machine's network links into connection records and passes role requests on to the
 * sharing engine. ModeOfKey sorts the keys first: the key of an automatic choice goes to the
 * engine's calls for automatic modes, and another key is taken as an interface name that must
 * belong to a present link. Links and routes are read afresh for a listing or a description, so no
 * copy here can grow old. What is shared, and the lock around it, belong to the engine.
 */
#include "platform/linux/sharing/linux_sharing.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace qm::lnx {
namespace {

// Searches a fresh listing by name. A failed listing and a missing name both give false, so
// Describe answers kConnectionGone for either; `out` is written on a match alone.
bool FindLink(const std::string& name, LinkInfo* out) {
    std::vector<LinkInfo> links;
    if (ListLinks(&links) != 0) {
        return false;
    }
    for (LinkInfo& link : links) {
        if (link.name == name) {
            *out = std::move(link);
            return true;
        }
    }
    return false;
}

// Key and name are both the interface name, so a key handed back by a caller can go straight to
// FindLink or LinkIndexOf.
ConnectionRecord RecordOf(const LinkInfo& link) {
    const ConnectionFacts facts = DescribeLink(link);
    ConnectionRecord record;
    record.key = link.name;
    record.guid = facts.guid;
    record.name = link.name;
    record.deviceName = facts.deviceName;
    record.status = facts.status;
    record.mediaType = facts.mediaType;
    record.characteristics = netcon::NCCF_ALL_USERS;
    // Wi-Fi interfaces report the Ethernet type too, so the media type cannot tell them apart; the
    // kernel's phy80211 entry in sysfs does.
    record.wireless = ::access(("/sys/class/net/" + link.name + "/phy80211").c_str(), F_OK) == 0;
    return record;
}

}  // namespace

ConnectionFacts DescribeLink(const LinkInfo& link) {
    ConnectionFacts facts;
    facts.guid = InterfaceGuid(link.name);
    switch (link.arpType) {
        case ARPHRD_ETHER:
            facts.mediaType = netcon::NCM_LAN;
            break;  // Ethernet and Wi-Fi alike
        case ARPHRD_PPP:
            facts.mediaType = netcon::NCM_PHONE;
            break;
        // Tunnels without a link-layer header, such as tun devices, report ARPHRD_NONE, so it
        // counts as a tunnel here.
        case ARPHRD_NONE:
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_IPGRE:
        case ARPHRD_SIT:
            facts.mediaType = netcon::NCM_TUNNEL;
            break;
        default:
            facts.mediaType = netcon::NCM_NONE;
            break;
    }
    // The administrative switch is tested before the operational state. An interface set down is
    // NCS_DISCONNECTED whatever its carrier; one that is up with its cable pulled reaches the
    // default case below and becomes NCS_MEDIA_DISCONNECTED.
    if ((link.flags & IFF_UP) == 0) {
        facts.status = netcon::NCS_DISCONNECTED;
    } else {
        switch (link.operState) {
            case IF_OPER_UP:
            // Drivers that do not track an operational state leave it unknown while they carry
            // traffic, as tun devices do, so unknown counts as connected.
            case IF_OPER_UNKNOWN:
                facts.status = netcon::NCS_CONNECTED;
                break;
            case IF_OPER_DORMANT:
                facts.status = netcon::NCS_CONNECTING;
                break;
            case IF_OPER_NOTPRESENT:
                facts.status = netcon::NCS_HARDWARE_NOT_PRESENT;
                break;
            default:
                facts.status = netcon::NCS_MEDIA_DISCONNECTED;
                break;  // down, lower layer down
        }
    }
    // The link's own kind wins over its type: a link of kind "bridge" with the Ethernet type is
    // shown as "bridge", not "ethernet".
    facts.deviceName = !link.kind.empty()             ? link.kind
                       : link.arpType == ARPHRD_ETHER ? "ethernet"
                                                      : "network device";
    return facts;
}

ConnectionRecord AutomaticRecord(UpstreamMode mode, const Upstream& upstream) {
    const std::string usable = UsableUpstream(mode, upstream);
    ConnectionRecord record;
    record.key = KeyOfMode(mode);
    // The GUID comes from the mode's key and not from the interface in use, so the record keeps
    // its identity when the traffic moves to another interface.
    record.guid = InterfaceGuid(record.key);
    record.name = mode == UpstreamMode::kVpnOnly ? kVpnOnlyName : kAutomaticName;
    record.deviceName = !usable.empty()                  ? usable
                        : mode == UpstreamMode::kVpnOnly ? "no VPN"
                                                         : "no connection";
    // Listed by the window whatever the routes are now (only a disconnected connection is not).
    record.mediaType = netcon::NCM_LAN;
    record.status = usable.empty() ? netcon::NCS_MEDIA_DISCONNECTED : netcon::NCS_CONNECTED;
    record.characteristics = netcon::NCCF_ALL_USERS;
    return record;
}

bool LinuxConnections::Installed() {
    return engine_->Installed();
}

HRESULT LinuxConnections::List(std::vector<ConnectionRecord>* connections) {
    std::vector<LinkInfo> links;
    // The caller's list is cleared after this succeeds, so on E_FAIL it keeps what it held.
    if (ListLinks(&links) != 0) {
        return E_FAIL;
    }
    std::sort(links.begin(), links.end(),
              [](const LinkInfo& a, const LinkInfo& b) { return a.index < b.index; });
    connections->clear();
    for (const LinkInfo& link : links) {
        if (link.arpType != ARPHRD_LOOPBACK) {
            connections->push_back(RecordOf(link));
        }
    }
    // Read once for both automatic records, so that they describe the same moment.
    const Upstream upstream = CurrentUpstream(engine_->PrivateInterface());
    for (UpstreamMode mode : {UpstreamMode::kAutomatic, UpstreamMode::kVpnOnly}) {
        connections->push_back(AutomaticRecord(mode, upstream));
    }
    return S_OK;
}

HRESULT LinuxConnections::Describe(const std::string& key, ConnectionRecord* connection) {
    if (const UpstreamMode mode = ModeOfKey(key); mode != UpstreamMode::kInterface) {
        *connection = AutomaticRecord(mode, CurrentUpstream(engine_->PrivateInterface()));
        return S_OK;
    }
    LinkInfo link;
    if (!FindLink(key, &link)) {
        return kConnectionGone;
    }
    *connection = RecordOf(link);
    return S_OK;
}

HRESULT LinuxConnections::QueryRole(const std::string& key, ShareRole* role) {
    if (const UpstreamMode mode = ModeOfKey(key); mode != UpstreamMode::kInterface) {
        return engine_->QueryAutomatic(mode, role);
    }
    if (LinkIndexOf(key) == 0) {
        return kConnectionGone;
    }
    return engine_->QueryRole(key, role);
}

HRESULT LinuxConnections::Enable(const std::string& key, ShareRole role) {
    if (const UpstreamMode mode = ModeOfKey(key); mode != UpstreamMode::kInterface) {
        // A choice of where traffic goes out, never the hotspot's side.
        return role == ShareRole::kPublic ? engine_->EnableAutomatic(mode) : E_INVALIDARG;
    }
    // Index 0 means there is no such link. Testing it here lets the caller hear kConnectionGone;
    // the engine would answer E_INVALIDARG for the same case.
    if (LinkIndexOf(key) == 0) {
        return kConnectionGone;
    }
    return engine_->Enable(key, role);
}

HRESULT LinuxConnections::Disable(const std::string& key) {
    // Switching off an automatic choice that is not the one set succeeds and changes nothing (see
    // DisableAutomatic).
    if (const UpstreamMode mode = ModeOfKey(key); mode != UpstreamMode::kInterface) {
        return engine_->DisableAutomatic(mode);
    }
    if (LinkIndexOf(key) == 0) {
        return kConnectionGone;
    }
    return engine_->Disable(key);
}

}  // namespace qm::lnx
