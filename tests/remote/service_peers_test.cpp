#include "remote/system/service_peers.h"

#include <gtest/gtest.h>

namespace qm::remote {
namespace {

// Only peers whose MAC and IP texts both read as such become known addresses.
TEST(ServicePeersTest, KnownAddressesOfWellFormedPeersOnly) {
    const std::vector<ServicePeer> peers = {
        {"0a:1b:2c:3d:4e:5f", "192.168.137.50", "phone"},
        {"02:00:00:00:00:01", "", ""},                 // no lease yet
        {"02:00:00:00:00:02", "192.168.137.300", ""},  // no address
        {"02:00:00:00:00:03x", "192.168.137.3", ""},   // trailing text
        {"02-00-00-00-00-04", "192.168.137.4", ""},    // not the service's form
        {"2:0:0:0:0:5", "192.168.137.5", ""},          // short
        {"02:00:00:00:00:06", "192.168.137.6", "pc"},
    };
    const std::vector<lnx::KnownAddress> known = KnownAddressesOf(peers);
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].mac, (lnx::MacBytes{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}));
    EXPECT_EQ(known[0].address, (lnx::Ipv4Bytes{192, 168, 137, 50}));
    EXPECT_EQ(known[1].mac, (lnx::MacBytes{2, 0, 0, 0, 0, 6}));
    EXPECT_EQ(known[1].address, (lnx::Ipv4Bytes{192, 168, 137, 6}));
}

}  // namespace
}  // namespace qm::remote
