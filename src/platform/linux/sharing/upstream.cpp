/*
 * Finds the interface that carries this computer's traffic to the Internet, tells whether it
 * belongs to a VPN, and decides whether a sharing mode may use it. CurrentUpstream takes the
 * interface from a route lookup and finds its link for IsVpnLink; UsableUpstream then applies the
 * mode to that result.
 */
#include "platform/linux/sharing/upstream.h"

#include <linux/if_arp.h>

#include <vector>

#include "platform/linux/netlink/routes.h"

namespace qm::lnx {
namespace {

// A documentation address (RFC 5737): no network uses it, so no route of its own leads there
// and the route found is the one the Internet as a whole takes.
constexpr Ipv4Bytes kInternetAddress = {198, 51, 100, 1};

}  // namespace

UpstreamMode ModeOfKey(const std::string& key) {
    return key == kAutomaticKey ? UpstreamMode::kAutomatic
           : key == kVpnOnlyKey ? UpstreamMode::kVpnOnly
                                : UpstreamMode::kInterface;
}

const char* KeyOfMode(UpstreamMode mode) {
    switch (mode) {
        case UpstreamMode::kAutomatic:
            return kAutomaticKey;
        case UpstreamMode::kVpnOnly:
            return kVpnOnlyKey;
        case UpstreamMode::kInterface:
            break;
    }
    // An interface's own name is its key, so the mode alone cannot give one.
    return "";
}

bool IsVpnLink(const LinkInfo& link) {
    for (const char* kind : {"tun", "wireguard", "ppp", "xfrm", "vti", "vti6"}) {
        if (link.kind == kind) {
            return true;
        }
    }
    return link.arpType == ARPHRD_PPP;
}

Upstream CurrentUpstream(const std::string& privateInterface) {
    int index = 0;
    Upstream upstream;
    if (RouteOut(kInternetAddress, &index, &upstream.interfaceName) != 0 ||
        upstream.interfaceName == privateInterface) {
        return {};
    }
    std::vector<LinkInfo> links;
    // If the links cannot be listed, or none has the route's index, vpn stays false and kVpnOnly
    // lets nothing out through this upstream.
    if (ListLinks(&links) == 0) {
        for (const LinkInfo& link : links) {
            if (link.index == index) {
                upstream.vpn = IsVpnLink(link);
            }
        }
    }
    return upstream;
}

std::string UsableUpstream(UpstreamMode mode, const Upstream& upstream) {
    if (mode == UpstreamMode::kVpnOnly && !upstream.vpn) {
        return {};
    }
    return upstream.interfaceName;
}

}  // namespace qm::lnx
