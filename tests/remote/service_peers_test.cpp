#include "remote/system/service_peers.h"
#include "remote/system/remote_client_links.h"

#include <gtest/gtest.h>

namespace qm::remote {
namespace {

ServicePeer Peer(const char* mac, const char* ip, const char* name) {
    ServicePeer peer;
    peer.mac = mac;
    peer.ip = ip;
    peer.name = name;
    return peer;
}

// Only peers whose MAC and IP texts both read as such become known addresses.
TEST(ServicePeersTest, KnownAddressesOfWellFormedPeersOnly) {
    const std::vector<ServicePeer> peers = {
        Peer("0a:1b:2c:3d:4e:5f", "192.168.137.50", "phone"),
        Peer("02:00:00:00:00:01", "", ""),                 // no lease yet
        Peer("02:00:00:00:00:02", "192.168.137.300", ""),  // no address
        Peer("02:00:00:00:00:03x", "192.168.137.3", ""),   // trailing text
        Peer("02-00-00-00-00-04", "192.168.137.4", ""),    // not the service's form
        Peer("2:0:0:0:0:5", "192.168.137.5", ""),          // short
        Peer("02:00:00:00:00:06", "192.168.137.6", "pc"),
    };
    const std::vector<lnx::KnownAddress> known = KnownAddressesOf(peers);
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].mac, (lnx::MacBytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
    EXPECT_EQ(known[0].address, (lnx::Ipv4Bytes{192, 168, 137, 50}));
    EXPECT_EQ(known[1].mac, (lnx::MacBytes{2, 0, 0, 0, 0, 6}));
    EXPECT_EQ(known[1].address, (lnx::Ipv4Bytes{192, 168, 137, 6}));
}

// A peer's link values go over as the service gave them; a peer without a device's MAC is left
// out, and a zero join time means none.
TEST(ServicePeersTest, ClientLinksCarryWhatTheServiceReported) {
    ServicePeer full = Peer("0a:1b:2c:3d:4e:5f", "192.168.137.50", "phone");
    full.joinedMicroseconds = 1'700'000'000'000'000ULL;
    full.signalDbm = -48;
    full.rxBytes = 2048;
    full.txBytes = 1ULL << 40;
    ServicePeer bare = Peer("02:00:00:00:00:01", "", "");
    bare.joinedMicroseconds = 0;
    ServicePeer group = Peer("ff:ff:ff:ff:ff:ff", "", "");
    group.signalDbm = -30;
    ServicePeer bad = Peer("02:00:00:00:00", "", "");

    const std::vector<ClientLink> links = ClientLinksOf({full, group, bare, bad});
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].mac, (std::array<std::uint8_t, 6>{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
    ASSERT_TRUE(links[0].joined.has_value());
    EXPECT_EQ(
        std::chrono::duration_cast<std::chrono::microseconds>(links[0].joined->time_since_epoch())
            .count(),
        1'700'000'000'000'000LL);
    EXPECT_EQ(links[0].signalDbm, -48);
    EXPECT_EQ(links[0].rxBytes, 2048u);
    EXPECT_EQ(links[0].txBytes, 1ULL << 40);
    EXPECT_EQ(links[1].mac, (std::array<std::uint8_t, 6>{2, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(links[1].joined.has_value());
    EXPECT_FALSE(links[1].signalDbm.has_value());
    EXPECT_FALSE(links[1].rxBytes.has_value());
}

}  // namespace
}  // namespace qm::remote
