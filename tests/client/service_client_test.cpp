// The typed calls against the service's stand-in on a private system bus: the dictionaries
// read off the bus, the settings written as the contract wants them (bytes stay bytes), and the
// service's refusals as kinds with its sentences.
#include "client/service_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "service/api/bus_names.h"
#include "tests/remote/private_bus.h"

namespace qm::client {
namespace {

class ServiceClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Ready()) << "no private dbus-daemon";
        service_ = testing::MockService::StandIn(bus_.Folder(), QM_STAND_IN_TEMPLATE);
        ASSERT_TRUE(service_->Ready()) << "the service's stand-in did not come up";
        std::string error;
        link_ = ServiceLink::Connect({bus::kServiceName, bus::kObjectPath}, &error);
        ASSERT_NE(link_, nullptr) << error;
        client_ = std::make_unique<ServiceClient>(link_.get());
    }

    // Destroyed in reverse order: the client goes before the link it holds a plain pointer to, and
    // the bus goes last.
    testing::PrivateSystemBus bus_;
    std::unique_ptr<testing::MockService> service_;
    std::unique_ptr<ServiceLink> link_;
    std::unique_ptr<ServiceClient> client_;
};

TEST_F(ServiceClientTest, ReadsEachInterfaceInOneCall) {
    HotspotProperties hotspot;
    ASSERT_TRUE(client_->Hotspot(&hotspot).Ok());
    EXPECT_EQ(hotspot.state, HotspotState::kIdle);
    EXPECT_EQ(hotspot.name, "Quillmoor Test");
    EXPECT_EQ(hotspot.maxClientsLimit, 2007u);
    EXPECT_EQ(hotspot.interfaceName, "wlan0");
    EXPECT_EQ(hotspot.maxChannelWidth, "widest");

    SharingProperties sharing;
    ASSERT_TRUE(client_->Sharing(&sharing).Ok());
    EXPECT_TRUE(sharing.installed);
    ASSERT_EQ(sharing.connections.size(), 2u);
    EXPECT_EQ(sharing.connections[0].id, "eth0");
    EXPECT_EQ(sharing.connections[0].name, "Ethernet");
    EXPECT_EQ(sharing.connections[1].type, "wifi");
    EXPECT_EQ(sharing.sharing, "none");

    // The hotspot is started before the hook lets a client join, so the list read below has
    // exactly that one client.
    ASSERT_TRUE(client_->Start(false).Ok());
    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "Join", "sss", "02:11:22:33:44:06",
                                   "192.168.137.20", "phone"));
    std::vector<ClientInfo> clients;
    ASSERT_TRUE(client_->Clients(&clients).Ok());
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].mac, "02:11:22:33:44:06");
    EXPECT_EQ(clients[0].name, "phone");
    EXPECT_EQ(clients[0].joinedMicroseconds, 1700000000000000u);
}

TEST_F(ServiceClientTest, SettingsGoAsTheContractSaysAndComeBackWhole) {
    HotspotChanges changes;
    // The 9 bytes are "Caf", E9, a space and the four bytes of the emoji. A lone E9 is not valid
    // UTF-8, which a D-Bus string requires, so the name survives only if it travels as bytes.
    changes.name = std::string("Caf\xE9 \xF0\x9F\x93\xB6", 9);  // Latin-1 byte and an emoji
    changes.maxClients = 5;
    changes.security = "wpa2-wpa3";
    changes.idleStopMinutes = 30;
    ASSERT_TRUE(client_->Configure(changes).Ok());
    HotspotProperties hotspot;
    ASSERT_TRUE(client_->Hotspot(&hotspot).Ok());
    EXPECT_EQ(hotspot.name, *changes.name);
    EXPECT_EQ(hotspot.maxClients, 5u);
    EXPECT_EQ(hotspot.security, "wpa2-wpa3");
    EXPECT_EQ(hotspot.idleStopMinutes, 30u);

    ASSERT_TRUE(client_->SetKey(std::string(64, 'F'), false).Ok());
    std::string key;
    // Starts as true, the opposite of what was stored, so the false below shows that GetKey wrote
    // it.
    bool persistent = true;
    ASSERT_TRUE(client_->GetKey(&key, &persistent).Ok());
    EXPECT_EQ(key, std::string(64, 'F'));
    EXPECT_FALSE(persistent);
}

TEST_F(ServiceClientTest, RefusalsComeAsKindsWithTheServicesSentence) {
    HotspotChanges nul;
    // The length is given because a plain literal would end at the NUL and leave "a", a name of
    // allowed length that would not test the refusal.
    nul.name = std::string("a\0b", 3);
    ServiceError error = client_->Configure(nul);
    EXPECT_EQ(error.kind, ErrorKind::kInvalidArgument);
    EXPECT_EQ(error.sentence, "The network name must be 1 to 32 bytes, without a NUL byte.");

    error = client_->SetKey("short", true);
    EXPECT_EQ(error.kind, ErrorKind::kInvalidArgument);
    EXPECT_NE(error.sentence.find("8 to 63"), std::string::npos) << error.sentence;

    EXPECT_EQ(client_->Release().kind, ErrorKind::kNotFound);
    EXPECT_EQ(client_->Unblock(MacAddress{2, 0, 0, 0, 0, 9}).kind, ErrorKind::kNotFound);
    EXPECT_EQ(client_->Enable("eth9", bus::kRolePublic).kind, ErrorKind::kNotFound);

    ASSERT_TRUE(service_->CallHook("org.quillmoor.Test", "SetRefuse", "b", 1));
    error = client_->Start(true);
    EXPECT_EQ(error.kind, ErrorKind::kNotAuthorized);
    EXPECT_NE(error.sentence.find("org.quillmoor.control"), std::string::npos);
    std::string answer;
    // The question itself succeeds even while changes are refused; the refusal is in the answer.
    ASSERT_TRUE(client_->CanControl(&answer).Ok());
    EXPECT_EQ(answer, "no");

    // Last, since no call can reach the service afterwards. The bus is still running, so this is
    // the error for an absent service and not for a lost bus.
    service_->Stop();
    HotspotProperties hotspot;
    EXPECT_EQ(client_->Hotspot(&hotspot).kind, ErrorKind::kServiceMissing);
}

}  // namespace
}  // namespace qm::client
