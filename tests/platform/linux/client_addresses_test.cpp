// Where the hotspot's clients are: our DHCP server's leases and the neighbour table of the
// hotspot's interface, merged.
#include "platform/linux/leases/client_addresses.h"

#include <gtest/gtest.h>
#include <linux/neighbour.h>

#include <vector>

namespace qm::lnx {
namespace {

constexpr int kHotspot = 7;
constexpr MacBytes kAnna{0x0a, 0, 0, 0, 0, 1};
constexpr MacBytes kBen{0x0a, 0, 0, 0, 0, 2};
constexpr MacBytes kCleo{0x0a, 0, 0, 0, 0, 3};

NeighbourInfo Neighbour(const MacBytes& mac, Ipv4Bytes address, std::uint16_t state = NUD_STALE,
                        int index = kHotspot) {
    return NeighbourInfo{index, address, mac, true, state};
}

TEST(ClientAddressesTest, LeasesGiveAddressAndNameTheNeighbourTableTheRest) {
    const std::vector<DhcpLease> leases = {
        {1700000000, kAnna, {192, 168, 137, 23}, "phone-anna"},
        {1700000000, kBen, {192, 168, 137, 24}, ""},
    };
    const std::vector<NeighbourInfo> neighbours = {
        Neighbour(kAnna, {192, 168, 137, 23}, NUD_REACHABLE),
        // Ben left his lease for an address of his own (two entries: the lowest).
        Neighbour(kBen, {192, 168, 137, 99}),
        Neighbour(kBen, {192, 168, 137, 90}),
        // Cleo set her own address and has no lease.
        Neighbour(kCleo, {10, 0, 0, 5}, NUD_DELAY),
        // Not usable, or not on the hotspot: left out.
        Neighbour({0x0a, 0, 0, 0, 0, 4}, {192, 168, 137, 40}, NUD_INCOMPLETE),
        Neighbour({0x0a, 0, 0, 0, 0, 5}, {192, 168, 137, 41}, NUD_FAILED),
        Neighbour({0x0a, 0, 0, 0, 0, 6}, {192, 168, 137, 42}, NUD_REACHABLE, kHotspot + 1),
        NeighbourInfo{kHotspot, {192, 168, 137, 43}, {}, false, NUD_REACHABLE},
    };
    const std::vector<ClientAddress> expected = {
        {kAnna, {192, 168, 137, 23}, "phone-anna"},
        {kBen, {192, 168, 137, 90}, ""},
        {kCleo, {10, 0, 0, 5}, ""},
    };
    EXPECT_EQ(MergeClientAddresses(leases, neighbours, kHotspot), expected);
    // A lease the kernel knows among other addresses of the MAC keeps its address.
    const std::vector<NeighbourInfo> both = {Neighbour(kAnna, {192, 168, 137, 5}),
                                             Neighbour(kAnna, {192, 168, 137, 23})};
    EXPECT_EQ(MergeClientAddresses({leases[0]}, both, kHotspot).at(0).address,
              (Ipv4Bytes{192, 168, 137, 23}));
    EXPECT_TRUE(MergeClientAddresses({}, {}, kHotspot).empty());
}

}  // namespace
}  // namespace qm::lnx
