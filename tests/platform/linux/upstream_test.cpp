#include "platform/linux/sharing/upstream.h"

#include <gtest/gtest.h>
#include <linux/if_arp.h>

#include "platform/linux/hostapd/hostapd_config.h"

namespace qm::lnx {
namespace {

// A VPN is told by its interface's kind (or a PPP device); the connections people share
// without one are not VPNs, nor are IP tunnels that carry traffic in the clear.
TEST(UpstreamTest, VpnInterfacesAreToldByTheirKind) {
    const struct {
        const char* kind;
        unsigned arpType;
        bool vpn;
    } cases[] = {
        {"tun", ARPHRD_NONE, true},   // OpenVPN, OpenConnect (tun)
        {"tun", ARPHRD_ETHER, true},  // a tap device
        {"wireguard", ARPHRD_NONE, true}, {"ppp", ARPHRD_PPP, true},
        {"", ARPHRD_PPP, true},       // a PPP device that names no kind
        {"xfrm", ARPHRD_NONE, true},  // IPsec, route-based
        {"vti", ARPHRD_TUNNEL, true},     {"", ARPHRD_ETHER, false},  // Ethernet or Wi-Fi
        {"veth", ARPHRD_ETHER, false},    {"bridge", ARPHRD_ETHER, false},
        {"gre", ARPHRD_IPGRE, false},     {"ipip", ARPHRD_TUNNEL, false},
        {"tunnel", ARPHRD_ETHER, false},  // a kind that only begins like one
    };
    for (const auto& c : cases) {
        LinkInfo link;
        link.name = "x";
        link.kind = c.kind;
        link.arpType = c.arpType;
        EXPECT_EQ(IsVpnLink(link), c.vpn) << c.kind << "/" << c.arpType;
    }
}

// The automatic choices' keys can never be an interface's name, so a machine with an interface
// called "auto" or "vpn" still has both; every other key names an interface.
TEST(UpstreamTest, AutomaticKeysAreNoInterfaceNames) {
    for (const char* key : {kAutomaticKey, kVpnOnlyKey}) {
        EXPECT_FALSE(IsSafeInterfaceName(key)) << key;
        EXPECT_EQ(KeyOfMode(ModeOfKey(key)), std::string(key));
    }
    EXPECT_NE(kAutomaticKey, std::string(kVpnOnlyKey));
    for (const char* name : {"auto", "vpn", "eth0", "", "auto:"}) {
        EXPECT_EQ(ModeOfKey(name), UpstreamMode::kInterface) << name;
    }
    EXPECT_EQ(std::string(KeyOfMode(UpstreamMode::kInterface)), "");
}

}  // namespace
}  // namespace qm::lnx
