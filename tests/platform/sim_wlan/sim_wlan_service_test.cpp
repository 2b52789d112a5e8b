/*
 * Checks the simulated hosted-network API from a client program's side: settings, keys, counted
 * starts and stops, status replies and injected faults. A typical test opens a handle through
 * SimClient, calls the API on it, then compares the returned code with service accessors such as
 * State, UseCount and Peers. Replies are allocated by the service and owned by the caller until
 * FreeMemory, and OutstandingAllocations shows whether one was kept. Faults are armed before the
 * call they should hit, and the fixture checks at teardown that none is left over.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/wlan/sim_wlan_service.h"
#include "sim_wlan_test_support.h"

namespace {

using namespace wlan;

// The SSID is counted bytes without a terminator, so the length field alone decides where the text
// ends.
std::string SsidText(const WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS& s) {
    return std::string(reinterpret_cast<const char*>(s.hostedNetworkSSID.ucSSID),
                       s.hostedNetworkSSID.uSSIDLength);
}

class SimWlanServiceTest : public ::testing::Test {
protected:
    // A fault that never fired means the test did not reach the call it meant to break, so
    // leftovers fail the test.
    void TearDown() override { EXPECT_TRUE(service.UnfiredFaults().empty()); }

    // Queries one property; the reply is freed before returning.
    Win32Error Query(wlan::HANDLE handle, WLAN_HOSTED_NETWORK_OPCODE op,
                     std::vector<std::uint8_t>* reply, bool* nullReply = nullptr) {
        std::uint32_t size = 0;
        void* data = nullptr;
        WLAN_OPCODE_VALUE_TYPE type{};
        const Win32Error error =
            service.HostedNetworkQueryProperty(handle, op, &size, &data, &type);
        if (nullReply != nullptr) {
            *nullReply = data == nullptr;
        }
        // Success can come with a null pointer, as DropReply arranges, so both are checked. In
        // that case, and after an error, the caller's vector keeps its earlier contents.
        if (error == ERROR_SUCCESS && data != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            reply->assign(bytes, bytes + size);
        }
        service.FreeMemory(data);
        return error;
    }

    // As a fixture member it outlives the SimClient objects local to a test body, whose
    // destructors still close handles on it.
    SimWlanService service{SeededOptions()};
};

TEST_F(SimWlanServiceTest, InitSettingsConfiguresANeverConfiguredMachineOnce) {
    SimClient client(service, false);
    std::vector<std::uint8_t> reply;
    // Before any settings exist, both reading them and starting the network report a bad
    // configuration.
    EXPECT_EQ(Query(client.handle, wlan_hosted_network_opcode_connection_settings, &reply),
              ERROR_BAD_CONFIGURATION);
    EXPECT_EQ(service.HostedNetworkStartUsing(client.handle), ERROR_BAD_CONFIGURATION);

    // The first call generates a name with a fixed prefix and a limit of 100 clients. The second
    // call below must leave "Kept" and 4 alone, which shows that it fills in only missing
    // settings.
    ASSERT_EQ(service.HostedNetworkInitSettings(client.handle), ERROR_SUCCESS);
    const auto first = service.ConnectionSettings();
    EXPECT_EQ(SsidText(first).rfind("QUILLMOOR-SIM_", 0), 0u) << SsidText(first);
    EXPECT_EQ(first.dwMaxNumberOfPeers, 100u);

    service.StoreConnectionSettings("Kept", 4);
    ASSERT_EQ(service.HostedNetworkInitSettings(client.handle), ERROR_SUCCESS);
    ASSERT_EQ(Query(client.handle, wlan_hosted_network_opcode_connection_settings, &reply),
              ERROR_SUCCESS);
    // The record is a 4-byte SSID length, 32 SSID bytes and a 4-byte client limit: 4 + 32 + 4 =
    // 40.
    ASSERT_EQ(reply.size(), 40u);
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings;
    // Copying into a real struct avoids reading it through a byte buffer that holds no such
    // object.
    std::memcpy(&settings, reply.data(), sizeof settings);
    EXPECT_EQ(SsidText(settings), "Kept");
    EXPECT_EQ(settings.dwMaxNumberOfPeers, 4u);
    EXPECT_EQ(service.OutstandingAllocations(), 0u);
}

TEST_F(SimWlanServiceTest, PropertyRepliesHaveTheirRecordSizes) {
    SimClient client(service, false);
    service.StoreConnectionSettings("Net", 8);
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(Query(client.handle, wlan_hosted_network_opcode_security_settings, &reply),
              ERROR_SUCCESS);
    // Two 4-byte values, the authentication and the cipher algorithm.
    ASSERT_EQ(reply.size(), 8u);
    WLAN_HOSTED_NETWORK_SECURITY_SETTINGS security;
    std::memcpy(&security, reply.data(), sizeof security);
    EXPECT_EQ(security.dot11AuthAlgo, DOT11_AUTH_ALGO_RSNA_PSK);
    EXPECT_EQ(security.dot11CipherAlgo, DOT11_CIPHER_ALGO_CCMP);

    ASSERT_EQ(Query(client.handle, wlan_hosted_network_opcode_enable, &reply), ERROR_SUCCESS);
    ASSERT_EQ(reply.size(), 4u);
    // The flag is a 4-byte integer, and its lowest byte comes first on the little-endian machines
    // this runs on, so one byte tells 1 from 0.
    EXPECT_EQ(reply[0], 1);
    service.SetModeAllowed(false);
    ASSERT_EQ(Query(client.handle, wlan_hosted_network_opcode_enable, &reply), ERROR_SUCCESS);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(Query(client.handle, wlan_hosted_network_opcode_station_profile, &reply),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Query(nullptr, wlan_hosted_network_opcode_enable, &reply), ERROR_INVALID_HANDLE);
}

// Follows the use count through two handles: each start adds one, and the network stays active
// until the count is back at zero, whether by a stop, a closed handle or a forced stop.
TEST_F(SimWlanServiceTest, StartUsingIsCountedPerHandleAndUndoneWhenItCloses) {
    service.StoreConnectionSettings("Net", 8);
    SimClient first(service, false);
    // Held by pointer so that its handle can be closed in the middle of the test.
    auto second = std::make_unique<SimClient>(service, false);

    // A handle can give back only uses of its own, and this one has none yet.
    EXPECT_EQ(service.HostedNetworkStopUsing(first.handle), ERROR_INVALID_STATE);
    ASSERT_EQ(service.HostedNetworkStartUsing(first.handle), ERROR_SUCCESS);
    ASSERT_EQ(service.HostedNetworkStartUsing(second->handle), ERROR_SUCCESS);
    EXPECT_EQ(service.State(), wlan_hosted_network_active);
    EXPECT_EQ(service.UseCount(), 2);

    // Takes the count from 2 to 1, which is not enough to end the network.
    ASSERT_EQ(service.HostedNetworkStopUsing(first.handle), ERROR_SUCCESS);
    EXPECT_EQ(service.State(), wlan_hosted_network_active) << "the second user still uses it";
    second.reset();  // closing the handle undoes its use
    EXPECT_EQ(service.State(), wlan_hosted_network_idle);
    EXPECT_EQ(service.UseCount(), 0);

    ASSERT_EQ(service.HostedNetworkStartUsing(first.handle), ERROR_SUCCESS);
    // A second start on the same handle counts again, so two uses are open when the forced stop
    // clears them both.
    ASSERT_EQ(service.HostedNetworkStartUsing(first.handle), ERROR_SUCCESS);
    ASSERT_TRUE(service.JoinPeer(TestMac(1)));
    ASSERT_EQ(service.HostedNetworkForceStop(first.handle), ERROR_SUCCESS);
    EXPECT_EQ(service.State(), wlan_hosted_network_idle) << "force stop ends every use at once";
    EXPECT_EQ(service.UseCount(), 0);
    EXPECT_TRUE(service.Peers().empty());
    // The forced stop also wiped this handle's own count, so there is no use left to give back.
    EXPECT_EQ(service.HostedNetworkStopUsing(first.handle), ERROR_INVALID_STATE);
}

TEST_F(SimWlanServiceTest, StartingNeedsAnAvailableAllowedNetwork) {
    service.StoreConnectionSettings("Net", 8);
    SimClient client(service, false);
    struct Case {
        bool available;
        bool allowed;
        Win32Error start;
        WLAN_HOSTED_NETWORK_STATE state;
    };
    // The row that succeeds comes last, so the network is active with a use held when the adapter
    // is taken away after the loop.
    const Case cases[] = {
        {false, true, ERROR_INVALID_STATE, wlan_hosted_network_unavailable},
        {true, false, ERROR_INVALID_STATE, wlan_hosted_network_unavailable},
        {true, true, ERROR_SUCCESS, wlan_hosted_network_active},
    };
    for (const Case& c : cases) {
        service.SetAvailable(c.available);
        service.SetModeAllowed(c.allowed);
        EXPECT_EQ(service.HostedNetworkStartUsing(client.handle), c.start);
        // In the last row the network is already active from the call above, and a forced start
        // still reports success.
        EXPECT_EQ(service.HostedNetworkForceStart(client.handle), c.start);
        EXPECT_EQ(service.State(), c.state);
    }
    service.SetAvailable(false);
    EXPECT_EQ(service.State(), wlan_hosted_network_unavailable);
    EXPECT_EQ(service.UseCount(), 0) << "losing the adapter ends every use";
}

// Accepted settings end an active network and replace the stored ones, while rejected settings
// leave the stored ones as they were.
TEST_F(SimWlanServiceTest, NewSettingsWhileActiveMoveTheNetworkToIdle) {
    service.StoreConnectionSettings("Net", 8);
    SimClient client(service, false);
    ASSERT_EQ(service.HostedNetworkStartUsing(client.handle), ERROR_SUCCESS);
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS settings{};
    settings.hostedNetworkSSID.uSSIDLength = 5;
    std::memcpy(settings.hostedNetworkSSID.ucSSID, "Other", 5);
    settings.dwMaxNumberOfPeers = 3;
    ASSERT_EQ(service.HostedNetworkSetProperty(client.handle,
                                               wlan_hosted_network_opcode_connection_settings,
                                               sizeof settings, &settings),
              ERROR_SUCCESS);
    EXPECT_EQ(service.State(), wlan_hosted_network_idle);
    EXPECT_EQ(SsidText(service.ConnectionSettings()), "Other");

    struct Bad {
        const char* what;
        std::uint32_t size;
        std::uint32_t ssidLength;
        std::uint32_t peers;
    };
    // Each row spoils one value of an otherwise valid record of 40 bytes, a 5-byte name and 3
    // clients. The values sit just past the edges: 39 is one byte short, 33 exceeds the 32-byte
    // SSID, and 101 exceeds the limit of 100.
    const Bad bad[] = {
        {"short record", 39, 5, 3},        {"empty SSID", 40, 0, 3},
        {"SSID over 32 bytes", 40, 33, 3}, {"no clients", 40, 5, 0},
        {"too many clients", 40, 5, 101},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // A fresh copy for each row keeps one row's bad value from spilling into the next.
        WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s = settings;
        s.hostedNetworkSSID.uSSIDLength = b.ssidLength;
        s.dwMaxNumberOfPeers = b.peers;
        EXPECT_EQ(service.HostedNetworkSetProperty(
                      client.handle, wlan_hosted_network_opcode_connection_settings, b.size, &s),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(SsidText(service.ConnectionSettings()), "Other");
    }
}

TEST_F(SimWlanServiceTest, SecondaryKeyRules) {
    SimClient client(service, false);
    // The outputs start with junk, a length of 99 and a non-null pointer, so the checks below
    // prove that the service overwrites them when no key is stored. The pointer is never read
    // through.
    std::uint32_t length = 99;
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(&length);
    bool passphrase = true;
    bool persistent = true;
    ASSERT_EQ(service.HostedNetworkQuerySecondaryKey(client.handle, &length, &data, &passphrase,
                                                     &persistent),
              ERROR_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data, nullptr);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool passphrase;
        Win32Error result;
    };
    // Builds a passphrase of n characters plus its terminating NUL, which counts towards the
    // length passed to the API: pass(8) is 9 bytes and pass(63) is 64.
    auto pass = [](std::size_t n, std::uint8_t fill = 'k') {
        std::vector<std::uint8_t> v(n, fill);
        v.push_back(0);
        return v;
    };
    // A passphrase has 8 to 63 ASCII characters and a raw key exactly 32 bytes, so the rows sit on
    // both sides of those limits. The row without a terminator is 9 bytes long, the same as the
    // accepted pass(8), so only the missing NUL can be the reason for its refusal.
    const Case cases[] = {
        {"8 characters", pass(8), true, ERROR_SUCCESS},
        {"63 characters", pass(63), true, ERROR_SUCCESS},
        {"7 characters", pass(7), true, ERROR_INVALID_PARAMETER},
        {"64 characters", pass(64), true, ERROR_INVALID_PARAMETER},
        {"not ASCII", pass(9, 0xE9), true, ERROR_INVALID_PARAMETER},
        {"no terminator", std::vector<std::uint8_t>(9, 'k'), true, ERROR_INVALID_PARAMETER},
        {"raw key of 32 bytes", std::vector<std::uint8_t>(32, 0xA5), false, ERROR_SUCCESS},
        {"raw key of 31 bytes", std::vector<std::uint8_t>(31, 0xA5), false,
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the key of the previous row, so that a key found afterwards can only come from
        // this one.
        service.StoreSecondaryKey({});
        EXPECT_EQ(service.HostedNetworkSetSecondaryKey(client.handle,
                                                       static_cast<std::uint32_t>(c.bytes.size()),
                                                       c.bytes.data(), c.passphrase, true),
                  c.result);
        const auto stored = service.SecondaryKey();
        EXPECT_EQ(stored.present, c.result == ERROR_SUCCESS);
        if (c.result == ERROR_SUCCESS) {
            EXPECT_EQ(stored.bytes, c.bytes);
            EXPECT_EQ(stored.isPassPhrase, c.passphrase);
            ASSERT_EQ(service.HostedNetworkQuerySecondaryKey(client.handle, &length, &data,
                                                             &passphrase, &persistent),
                      ERROR_SUCCESS);
            // The key comes back with its NUL still counted, byte for byte as it was set.
            EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), c.bytes);
            EXPECT_EQ(passphrase, c.passphrase);
            EXPECT_TRUE(persistent);
            // Each successful query hands over a new allocation, and the count at the end of the
            // test must be zero.
            service.FreeMemory(data);
        }
    }
    // A zero length with a null pointer is accepted and leaves no key stored.
    EXPECT_EQ(service.HostedNetworkSetSecondaryKey(client.handle, 0, nullptr, false, false),
              ERROR_SUCCESS);
    EXPECT_FALSE(service.SecondaryKey().present);
    EXPECT_EQ(service.OutstandingAllocations(), 0u);
}

TEST_F(SimWlanServiceTest, StatusShowsPeersOnlyWhileActiveAndTheAdapterUnlessUnavailable) {
    service.StoreConnectionSettings("Net", 2);
    SimClient client(service, false);
    // Fetches the status as an owned copy and frees the service's block at once. The record ends
    // in a list of peers, so its size has to be worked out from the peer count it carries.
    auto status = [&] {
        WLAN_HOSTED_NETWORK_STATUS* s = nullptr;
        EXPECT_EQ(service.HostedNetworkQueryStatus(client.handle, &s), ERROR_SUCCESS);
        std::vector<std::uint8_t> copy(
            reinterpret_cast<std::uint8_t*>(s),
            reinterpret_cast<std::uint8_t*>(s) + HostedNetworkStatusSize(s->dwNumberOfPeers));
        service.FreeMemory(s);
        return copy;
    };
    // The returned pointer looks into the vector's bytes, so the vector has to stay alive while
    // the view is used.
    auto view = [](const std::vector<std::uint8_t>& bytes) {
        return reinterpret_cast<const WLAN_HOSTED_NETWORK_STATUS*>(bytes.data());
    };

    EXPECT_FALSE(service.JoinPeer(TestMac(1))) << "nobody joins an idle network";
    auto idle = status();
    EXPECT_EQ(view(idle)->HostedNetworkState, wlan_hosted_network_idle);
    EXPECT_EQ(view(idle)->IPDeviceID, service.DeviceId());
    EXPECT_EQ(view(idle)->dwNumberOfPeers, 0u);

    ASSERT_EQ(service.HostedNetworkStartUsing(client.handle), ERROR_SUCCESS);
    ASSERT_TRUE(service.JoinPeer(TestMac(1)));
    ASSERT_TRUE(service.JoinPeer(TestMac(2)));
    EXPECT_FALSE(service.JoinPeer(TestMac(3))) << "the client limit is 2";
    EXPECT_FALSE(service.JoinPeer(TestMac(1))) << "already joined";
    auto active = status();
    ASSERT_EQ(view(active)->dwNumberOfPeers, 2u);
    // Peers are listed in the order they joined, so index 1 is TestMac(2), whose last byte is 2.
    EXPECT_EQ(view(active)->PeerList[1].PeerMacAddress[5], 2);
    EXPECT_EQ(view(active)->PeerList[1].PeerAuthState,
              wlan_hosted_network_peer_state_authenticated);

    EXPECT_TRUE(service.LeavePeer(TestMac(1)));
    EXPECT_FALSE(service.LeavePeer(TestMac(1)));
    // TestMac(2) is still joined here, so the zero count below shows that losing the adapter drops
    // the peers as well as the device identifier.
    service.SetAvailable(false);
    auto gone = status();
    EXPECT_EQ(view(gone)->HostedNetworkState, wlan_hosted_network_unavailable);
    EXPECT_EQ(view(gone)->IPDeviceID, qm::Guid{});
    EXPECT_EQ(view(gone)->dwNumberOfPeers, 0u);
    EXPECT_EQ(service.OutstandingAllocations(), 0u);
}

TEST_F(SimWlanServiceTest, FaultsFireOnTheNthCallOnly) {
    service.StoreConnectionSettings("Net", 8);
    SimClient client(service, false);
    // Of the three starts below, only the second fails, and the use count goes 1, 1, 2. The failed
    // call still counts as a call, hence a CallCount of 3.
    service.FailNth("HostedNetworkStartUsing", 2, ERROR_ACCESS_DENIED);
    EXPECT_EQ(service.HostedNetworkStartUsing(client.handle), ERROR_SUCCESS);
    EXPECT_EQ(service.HostedNetworkStartUsing(client.handle), ERROR_ACCESS_DENIED);
    EXPECT_EQ(service.UseCount(), 1) << "a failed call changes nothing";
    EXPECT_EQ(service.HostedNetworkStartUsing(client.handle), ERROR_SUCCESS);
    EXPECT_EQ(service.CallCount("HostedNetworkStartUsing"), 3);

    service.FailNth("HostedNetworkForceStop", 1, ERROR_ACCESS_DENIED);
    // A pending fault is listed as the function's name, a hash sign and the number of the call it
    // waits for.
    EXPECT_EQ(service.UnfiredFaults(), std::vector<std::string>{"HostedNetworkForceStop#1"});
    EXPECT_EQ(service.HostedNetworkForceStop(client.handle), ERROR_ACCESS_DENIED);
    EXPECT_EQ(service.FaultsFired(), 2);
}

TEST_F(SimWlanServiceTest, RepliesCanBeCutDroppedOrLeftUnallocated) {
    service.StoreConnectionSettings("Net", 8);
    SimClient client(service, false);
    std::vector<std::uint8_t> reply;
    bool nullReply = false;

    // One byte short of the full 40. The cut waits for a query of this property, so the query of
    // another one in between neither uses it up nor is shortened.
    service.TruncateReply(wlan_hosted_network_opcode_connection_settings, 39);
    ASSERT_EQ(Query(client.handle, wlan_hosted_network_opcode_enable, &reply), ERROR_SUCCESS);
    EXPECT_EQ(reply.size(), 4u) << "another property is not touched";
    ASSERT_EQ(Query(client.handle, wlan_hosted_network_opcode_connection_settings, &reply),
              ERROR_SUCCESS);
    EXPECT_EQ(reply.size(), 39u);

    // The call still reports success but hands back no data, a case that a caller checking only
    // the code would miss.
    service.DropReply(wlan_hosted_network_opcode_security_settings);
    ASSERT_EQ(
        Query(client.handle, wlan_hosted_network_opcode_security_settings, &reply, &nullReply),
        ERROR_SUCCESS);
    EXPECT_TRUE(nullReply);

    // The reply itself needs an allocation, so a failed one surfaces as the result of the query.
    service.FailAllocation(1);
    EXPECT_EQ(Query(client.handle, wlan_hosted_network_opcode_enable, &reply),
              ERROR_NOT_ENOUGH_MEMORY);
    // The count starts at this call, not at the service's first allocation: the next one succeeds
    // and the one after it returns null.
    service.FailAllocation(2);
    void* kept = service.AllocateMemory(16);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(service.OutstandingAllocations(), 1u);
    EXPECT_EQ(service.AllocateMemory(16), nullptr);
    EXPECT_EQ(service.LastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The cut reply, the dropped reply and the two failed allocations make four.
    EXPECT_EQ(service.FaultsFired(), 4);
    service.FreeMemory(kept);
    EXPECT_EQ(service.OutstandingAllocations(), 0u);
}

TEST_F(SimWlanServiceTest, BadHandlesAndArguments) {
    wlan::HANDLE handle = nullptr;
    std::uint32_t version = 0;
    // The version is checked before a handle is given out: 3 is refused and 2 accepted, and the
    // place for the negotiated version may not be null.
    EXPECT_EQ(service.OpenHandle(3, &version, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(service.OpenHandle(2, nullptr, &handle), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(service.OpenHandle(2, &version, &handle), ERROR_SUCCESS);
    EXPECT_EQ(
        service.RegisterNotification(handle, WLAN_NOTIFICATION_SOURCE_HNWK, true, nullptr, nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(service.CloseHandle(handle), ERROR_SUCCESS);
    // A closed handle keeps its old value in the variable, but the service no longer knows it, so
    // closing it again or using it is refused.
    EXPECT_EQ(service.CloseHandle(handle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(service.HostedNetworkStartUsing(handle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(service.OpenHandleCount(), 0);
}

}  // namespace
