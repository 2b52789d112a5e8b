// The sharing objects' connections over the service's stand-in: the list with each one's GUID
// (the same the hosted network's status names its interface by) and role, kept in step with
// the service's signals, whoever changed the roles.
#include "remote/sharing/remote_connections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/common/name_uuid.h"
#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"
#include "tests/remote/private_bus.h"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;

// Checks the deadline only after a failed poll, so `ready` runs at least once and may run many
// times.
template <typename Predicate>
bool Eventually(Predicate ready) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class RemoteConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Ready()) << "no private dbus-daemon";
        service_ = testing::MockService::StandIn(bus_.Folder(), QM_STAND_IN_TEMPLATE);
        ASSERT_TRUE(service_->Ready());
        std::string error;
        link_ = client::ServiceLink::Connect({bus::kServiceName, bus::kObjectPath}, &error);
        ASSERT_NE(link_, nullptr) << error;
        network_.Attach(link_.get(), &cache_);
        link_->Listen(&network_);
        ASSERT_TRUE(network_.WaitForFirstFetch(60s));
        connections_ = std::make_unique<RemoteConnections>(link_.get(), &cache_);
    }
    void TearDown() override { link_.reset(); }

    // A failed query gives "<failed>", which keeps an unknown connection apart from one whose role
    // is "none".
    std::string RoleOf(const std::string& key) {
        lnx::ShareRole role = lnx::ShareRole::kNone;
        if (FAILED(connections_->QueryRole(key, &role))) {
            return "<failed>";
        }
        return role == lnx::ShareRole::kPublic    ? "public"
               : role == lnx::ShareRole::kPrivate ? "private"
                                                  : "none";
    }
    // Another client of the service (quillmoorctl, say) changes a role.
    bool EnableElsewhere(const char* id, const char* role) {
        return service_->CallHook(bus::kSharingInterface, "Enable", "ss", id, role);
    }

    testing::PrivateSystemBus bus_;
    std::unique_ptr<testing::MockService> service_;
    ConnectionsCache cache_;
    RemoteHostedNetwork network_;
    std::unique_ptr<client::ServiceLink> link_;
    std::unique_ptr<RemoteConnections> connections_;
};

TEST_F(RemoteConnectionsTest, ListsTheConnectionsUnderTheirInterfacesGuids) {
    EXPECT_TRUE(connections_->Installed());
    std::vector<lnx::ConnectionRecord> records;
    ASSERT_EQ(connections_->List(&records), S_OK);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].key, "eth0");
    EXPECT_EQ(records[0].guid, lnx::InterfaceGuid("eth0"));
    EXPECT_EQ(records[0].name, "Ethernet");
    EXPECT_EQ(records[0].deviceName, "Intel Ethernet");
    EXPECT_EQ(records[0].status, netcon::NCS_CONNECTED);
    EXPECT_EQ(records[0].mediaType, netcon::NCM_LAN);
    lnx::ConnectionRecord one;
    // An interface the service doesn't list is reported as gone.
    EXPECT_EQ(connections_->Describe("wlan9", &one), lnx::kConnectionGone);
    EXPECT_EQ(RoleOf("wlan9"), "<failed>");
}

TEST_F(RemoteConnectionsTest, RolesFollowTheServiceWhoeverChangesThem) {
    ASSERT_EQ(connections_->Enable("eth0", lnx::ShareRole::kPublic), S_OK);
    // No wait here: after a change of its own, Enable must return with the new role already
    // readable.
    EXPECT_EQ(RoleOf("eth0"), "public");
    ASSERT_TRUE(EnableElsewhere("wlan1", "public"));
    EXPECT_TRUE(Eventually([&] { return RoleOf("wlan1") == "public"; }));
    // Only one connection is public at a time, so giving wlan1 the role takes it from eth0. Once
    // the first change shows, the second must show too.
    EXPECT_EQ(RoleOf("eth0"), "none");
    ASSERT_EQ(connections_->Disable("wlan1"), S_OK);
    EXPECT_EQ(RoleOf("wlan1"), "none");
    EXPECT_EQ(connections_->Enable("eth9", lnx::ShareRole::kPublic), lnx::kConnectionGone);

    // The hotspot's own connection comes with the hotspot.
    std::vector<lnx::ConnectionRecord> records;
    // The "b" type takes an int from variable arguments, hence 1.
    ASSERT_TRUE(service_->CallHook(bus::kHotspotInterface, "Start", "b", 1));
    EXPECT_TRUE(Eventually([&] {
        // The size is tested before records[2] is read, as the list has two entries until the
        // hotspot's arrives.
        return SUCCEEDED(connections_->List(&records)) && records.size() == 3 &&
               records[2].guid == lnx::InterfaceGuid("wlan0");
    }));
}

TEST_F(RemoteConnectionsTest, ARefusedChangeIsAccessDenied) {
    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "SetRefuse", "b", 1));
    EXPECT_EQ(connections_->Enable("eth0", lnx::ShareRole::kPublic),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RoleOf("eth0"), "none");
}

}  // namespace
}  // namespace qm::remote
