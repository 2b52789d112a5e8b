// The automatic choices of what to share: whatever connection carries this computer's traffic
// to the Internet, and the same only while that connection is a VPN's. They are listed beside
// the interfaces under keys no interface can have (interface names never hold ':').
#pragma once

#include <string>

#include "platform/linux/netlink/netlink.h"
#include "platform/linux/sharing/nft_rules.h"

namespace qm::lnx {

inline constexpr char kAutomaticKey[] = "auto:any";
inline constexpr char kVpnOnlyKey[] = "auto:vpn";
inline constexpr char kAutomaticName[] = "Automatic (the connection the system uses)";
inline constexpr char kVpnOnlyName[] = "Automatic, only through a VPN";
// The words quillmoorctl takes for them.
inline constexpr char kAutomaticWord[] = "auto";
inline constexpr char kVpnOnlyWord[] = "vpn";

// The mode a key stands for; kInterface for an interface's name.
UpstreamMode ModeOfKey(const std::string& key);
const char* KeyOfMode(UpstreamMode mode);

// A VPN's interface, told by its kind as rtnetlink reports it: "tun" (tun and tap devices:
// OpenVPN, OpenConnect, vpnc and most others), "wireguard", "ppp" or a PPP device (PPTP, L2TP),
// and IPsec's route-based "xfrm", "vti" and "vti6". Plain Ethernet, Wi-Fi, bridges, veth and IP
// tunnels without encryption (gre, ipip, sit) are not.
bool IsVpnLink(const LinkInfo& link);

// The connection that carries this computer's traffic to the Internet now.
struct Upstream {
    std::string interfaceName;  // "" when no route leads out
    bool vpn = false;
    bool operator==(const Upstream&) const = default;
};

// Asks the kernel where a packet to an address on the Internet would leave, its routing rules
// and every table included (as a VPN's own table), so a VPN that takes only part of the
// address space (0.0.0.0/1 and 128.0.0.0/1) counts too. `privateInterface` never counts.
Upstream CurrentUpstream(const std::string& privateInterface);

// The interface `mode` lets the clients out through when `upstream` carries the traffic: the
// upstream itself, or "" (no route, or only through a VPN and it is not one).
std::string UsableUpstream(UpstreamMode mode, const Upstream& upstream);

}  // namespace qm::lnx
