// Our nftables table (family inet, so IPv6 is filtered as well as IPv4): masquerading of the
// private subnet out of the public interface (in an automatic mode, out of any interface but the
// private one), the forward rules of the private side and its input rules. The private side may
// open IPv4 connections out through the public interface and get the replies; nothing else is
// forwarded into or out of it (no IPv6 at all), so hosts on the public side that route the private
// subnet through us cannot reach the clients; when the public side forwards only because of us,
// nothing arriving there goes anywhere else. Of this computer the clients reach DHCP and DNS only.
// The drops are rules of our own chains (their policy stays accept), so the rest of the machine's
// traffic is untouched. The table is the record of what is shared: it is written whole in one
// transaction and read back from the kernel.
#pragma once

#include <string>

namespace qm::lnx {

// The clients' subnet behind the private interface.
inline constexpr char kPrivateSubnet[] = "192.168.137.0/24";

// The family of our table. Earlier versions used "ip"; every write removes such a table.
inline constexpr char kTableFamily[] = "inet";

// Where the clients' traffic may leave.
enum class UpstreamMode {
    kInterface,  // out of the one public interface chosen
    kAutomatic,  // out of whatever interface carries this computer's traffic, followed as it moves
    kVpnOnly,    // the same, but only while that interface is a VPN's; otherwise nowhere
};

// The comment that marks the masquerade rule of a hotspot that shares only through a VPN.
inline constexpr char kVpnOnlyComment[] = "only through a VPN";

struct SharedPair {
    // "" when none. Automatic modes: the interface the clients' traffic leaves by now (the
    // table names it in the private side's way out).
    std::string publicInterface;
    std::string privateInterface;  // "" when none
    // We switched the public interface's forwarding on (it was off): what arrives there is
    // then forwarded to the private side only (replies, by the private side's rules), never
    // into the machine's other networks (a VPN tunnel, a VM or container bridge, a second LAN).
    // Where forwarding was on already, that routing is the administrator's and stays.
    bool publicGuarded = false;
    // An automatic mode masquerades what leaves by any interface but the private one; its
    // forward rules still let the clients out through `publicInterface` only.
    UpstreamMode mode = UpstreamMode::kInterface;
    bool operator==(const SharedPair&) const = default;
};

// The nft script that replaces table `inet <table>` (and one of family ip) by one for `pair` (or
// removes it when the pair is empty and chooses one interface; `publicGuarded` counts only with a
// public interface). The
// table's name must pass NftTableNameProblem and interface names must be safe
// (IsSafeInterfaceName); "" is returned otherwise.
std::string BuildSharingRuleset(const std::string& table, const SharedPair& pair);

// Reads `nft list table inet <table>` output back into a pair.
SharedPair ParseSharingTable(const std::string& listing);

}  // namespace qm::lnx
