// The window's back end over the service, driven by the core's managers (CWifiManager,
// CSharingManager) against quillmoord --simulate on a private system bus: clients that appear
// once, their names, sharing through the service, a service that is missing, one that
// restarts.
#include "remote/remote_back_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/service_records.h"
#include "ics/sharing_manager.h"
#include "platform/linux/common/name_uuid.h"
#include "tests/service/service_lab.h"
#include "tests/wlan/wlan_test_support.h"

namespace qm::remote {
namespace {

using namespace std::chrono_literals;
using service::testing::Call;
using service::testing::ServiceLab;

constexpr const char* kHosted = "org.quillmoor.Quillmoor2.Hotspot";
constexpr const char* kSharing = "org.quillmoor.Quillmoor2.Sharing";

// Polls `ready` every 20 ms for up to 60 seconds. The deadline is looked at only after a failed
// poll, so the predicate runs at least once and a late success still counts. It can run many
// times, so it has to be repeatable.
template <typename Predicate>
bool Eventually(Predicate ready) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A field stays empty when the service's dictionary has no such key or its value is not a string.
struct PeerSeen {
    std::string mac;
    std::string ip;
    std::string name;
};

class RemoteBackEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root: the lab's bus and polkit stand-in are root's";
        }
        lab_ = std::make_unique<ServiceLab>();
        ASSERT_TRUE(lab_->Ready());
        ASSERT_TRUE(lab_->StartPolkit());
    }
    // The manager is built on the back end's Wlan(), so it goes first. Both go here rather than
    // with the fixture's members: lock_ and messages_ are declared after backEnd_ and would be
    // destroyed before it, while its message sink still refers to them.
    void TearDown() override {
        manager_.reset();
        backEnd_.reset();
    }

    void Connect() {
        RemoteBackEndOptions options;
        // The path lies in the lab's own folder, which keeps the test apart from the machine's
        // policy file.
        options.policyFile = lab_->Folder() + "/no-policy";
        options.firstAnswer = 60s;
        std::string error;
        backEnd_ = ConnectRemoteBackEnd(options, &error);
        ASSERT_NE(backEnd_, nullptr) << error;
        // The sink is set only once the back end exists, yet the missing-service test expects its
        // notice as soon as Connect() returns. A message from connection time therefore has to
        // reach a sink that is set later. The lock lets Messages() copy the list while a line is
        // being added from another thread.
        backEnd_->SetMessageSink([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock_);
            messages_.push_back(line);
        });
    }
    // "netsh wlan set hostednetwork mode=allow" as the window runs it when it opens.
    void AllowMode() {
        std::string out;
        ASSERT_TRUE(
            backEnd_->Commands().RunCommand(u"netsh wlan set hostednetwork mode=allow", &out));
        EXPECT_EQ(out, "The hosted network mode has been set to allow.\r\n\r\n");
    }
    // Needs Connect() first. The manager is given the address of sink_, which is declared before
    // manager_ and so outlives it.
    void OpenManager() {
        manager_ = std::make_unique<CWifiManager>(backEnd_->Wlan(), backEnd_->AnsiCodePage());
        ASSERT_EQ(manager_->Initialize(), S_OK);
        ASSERT_EQ(manager_->RegisterSink(&sink_), S_OK);
    }
    // Compares only the end of the record, so earlier calls don't matter: after Started, Stopped,
    // Unavailable, the tail {"Stopped", "Unavailable"} matches the last two of three. It returns
    // at once if the record already ends that way.
    bool SinkEndsWith(const std::vector<std::string>& tail) {
        return Eventually([&] {
            const std::vector<std::string> calls = sink_.Calls();
            // The size check comes first, as `calls.end() - tail.size()` would otherwise point
            // before the beginning. Both iterators come from one copy of the record, which may
            // grow between polls.
            return calls.size() >= tail.size() &&
                   std::equal(tail.begin(), tail.end(), calls.end() - tail.size());
        });
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_;
    }
    // The service's peers as root reads them.
    std::vector<PeerSeen> ServicePeers() {
        std::vector<PeerSeen> peers;
        service::testing::Reply r = Call(lab_->Root(), kHosted, "GetClients");
        sd_bus_message* m = r.values.get();
        // A failed call and a reply of another type both give an empty list, the same as no
        // clients, so the callers poll until they see what they need.
        if (!r.Ok() || sd_bus_message_enter_container(m, 'a', "a{sv}") < 0) {
            return peers;
        }
        // Entering a container gives 0 at the end of the array and a negative value on error; both
        // end the loop.
        while (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
            PeerSeen peer;
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                const char* text = nullptr;
                sd_bus_message_read(m, "s", &key);
                const std::string k = key != nullptr ? key : "";
                // Each value must be consumed before the entry is left, or
                // sd_bus_message_exit_container refuses. A key that isn't wanted, or a value that
                // is not a string, is therefore skipped whole. `text` points into the message, so
                // it is copied into the peer while the reply is still held.
                if ((k == "mac" || k == "ip" || k == "name") &&
                    sd_bus_message_read(m, "v", "s", &text) >= 0) {
                    (k == "mac" ? peer.mac : k == "ip" ? peer.ip : peer.name) = text;
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
            peers.push_back(peer);
        }
        return peers;
    }
    // Writes the manager's addresses as lowercase text so that they compare directly with the
    // service's. The set folds duplicates, so a station listed twice doesn't show here.
    std::set<std::string> ManagerMacs() {
        std::set<std::string> macs;
        for (const MacAddress& mac : manager_->JoinedStations()) {
            // Six pairs of digits, five colons and the terminating zero make 18, as in
            // "02:00:00:00:00:0a".
            char text[18];
            std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1],
                          mac[2], mac[3], mac[4], mac[5]);
            macs.insert(text);
        }
        return macs;
    }
    // The role of the connection whose interface the GUID names, as root reads it.
    std::string Role(const qm::Guid& guid) {
        service::testing::Reply r =
            Call(lab_->Root(), "org.freedesktop.DBus.Properties", "Get", [](sd_bus_message* m) {
                return sd_bus_message_append(m, "ss", kSharing, "Connections");
            });
        client::DictionaryList list;
        // Properties.Get wraps its answer in a variant, which has to be entered before the list of
        // dictionaries can be read.
        if (!r.Ok() || sd_bus_message_enter_container(r.values.get(), 'v', "aa{sv}") < 0 ||
            client::ReadDictionaryList(r.values.get(), &list) < 0) {
            // Failures come back as text in angle brackets, which equals no role, so a failed
            // comparison prints the reason.
            return "<" + r.error + ">";
        }
        for (const client::Dictionary& entry : list) {
            client::ConnectionInfo c;
            // The GUID is computed again from each connection's id and compared, as the tests hold
            // only the GUID the back end gave them.
            if (client::ParseConnection(entry, &c) && lnx::InterfaceGuid(c.id) == guid) {
                return c.role;
            }
        }
        return "<none>";
    }

    std::unique_ptr<ServiceLab> lab_;
    std::unique_ptr<RemoteBackEnd> backEnd_;
    RecordingSink sink_;
    std::unique_ptr<CWifiManager> manager_;
    std::mutex lock_;
    std::vector<std::string> messages_;
};

TEST_F(RemoteBackEndTest, ClientsJoinAndAppearOnceWithTheirNames) {
    ASSERT_TRUE(lab_->StartDaemon()) << lab_->DaemonLog();
    Connect();
    EXPECT_TRUE(backEnd_->ServicePresent());
    EXPECT_TRUE(backEnd_->System().IsAdministrator());  // root may control the service
    AllowMode();
    OpenManager();
    ASSERT_EQ(manager_->SetKey(u"secretkey9"), S_OK);
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_TRUE(SinkEndsWith({"Started"}));

    // The simulated clients join over a few seconds: the manager lists exactly the service's.
    std::vector<PeerSeen> peers;
    // Both sides are read afresh on each poll because clients are still joining. Asking for at
    // least two keeps two empty sets from passing as equal.
    ASSERT_TRUE(Eventually([&] {
        peers = ServicePeers();
        std::set<std::string> service;
        for (const PeerSeen& p : peers) {
            service.insert(p.mac);
        }
        return peers.size() >= 2 && ManagerMacs() == service;
    }));
    // ManagerMacs() drops duplicates and JoinedStations() doesn't: three entries for two addresses
    // would give 3 against 2.
    EXPECT_EQ(manager_->JoinedStations().size(), ManagerMacs().size()) << "a station twice";

    // Names come from the service first.
    PeerSeen named;
    // The lookup below goes by address and compares the name, so it needs a peer that has both;
    // one without either is passed over until a later poll.
    ASSERT_TRUE(Eventually([&] {
        for (const PeerSeen& p : ServicePeers()) {
            if (!p.name.empty() && !p.ip.empty()) {
                named = p;
                return true;
            }
        }
        return false;
    }));
    Ipv4Address address{};
    unsigned parts[4] = {};
    ASSERT_EQ(
        std::sscanf(named.ip.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]),
        4);
    for (int i = 0; i < 4; ++i) {
        address[i] = static_cast<std::uint8_t>(parts[i]);
    }
    EXPECT_EQ(backEnd_->Names().GetHostByAddr(address), named.name);

    // The links of the same peers, with what the simulated radio reports of each.
    ClientLinkSource* links = backEnd_->ClientLinks();
    ASSERT_NE(links, nullptr);
    std::vector<ClientLink> known;
    // `known` is assigned inside the predicate, so the loop below checks the very list that
    // satisfied the wait.
    ASSERT_TRUE(Eventually([&] {
        known = links->Links({});
        return known.size() >= 2;
    }));
    for (const ClientLink& link : known) {
        EXPECT_TRUE(link.joined.has_value());
        EXPECT_TRUE(link.signalDbm.has_value());
        EXPECT_TRUE(link.rxBytes.has_value());
    }
    // The standard and width of the running access point (the simulated radio's).
    EXPECT_EQ(links->Air(), (qm::HotspotAir{"802.11ax", 80}));

    ASSERT_EQ(manager_->StopUsing(), S_OK);
    ASSERT_TRUE(SinkEndsWith({"Stopped"}));
    // Not polled: once the sink has heard "Stopped", the manager's list must already be empty. The
    // link source's view of the access point is given time to clear.
    EXPECT_TRUE(manager_->JoinedStations().empty());
    ASSERT_TRUE(Eventually([&] { return links->Air() == qm::HotspotAir{}; }));
}

TEST_F(RemoteBackEndTest, SharingThroughTheService) {
    ASSERT_TRUE(lab_->StartDaemon()) << lab_->DaemonLog();
    Connect();
    AllowMode();
    OpenManager();
    ASSERT_EQ(manager_->SetKey(u"secretkey9"), S_OK);
    ASSERT_EQ(manager_->StartUsing(), S_OK);  // the hotspot's connection exists from now on
    qm::Guid hotspot;
    ASSERT_EQ(manager_->GetDeviceId(&hotspot), S_OK);

    CSharingManager* sharing = nullptr;
    // Create hands out a raw pointer, which the test gives back through Destroy at the end, after
    // releasing the list.
    ASSERT_EQ(CSharingManager::Create(backEnd_->Sharing(), &sharing), S_OK);
    EXPECT_TRUE(sharing->sharingInstalled());
    qm::CRefList<CIcsConnectionInfo> list;
    sharing->ListConnections(&list);
    const CIcsConnectionInfo* ethernet =
        list.FindFirst([](const CIcsConnectionInfo* c) { return c->name == u"Ethernet"; });
    ASSERT_NE(ethernet, nullptr);
    // Copied out of the entry, so the calls below don't depend on the list keeping it.
    const qm::Guid ethernetId = ethernet->guid;
    ASSERT_NE(list.FindFirst([&](const CIcsConnectionInfo* c) { return c->guid == hotspot; }),
              nullptr);

    // The first GUID is the connection to be shared (public), the second the one that receives it
    // (private). The roles are then read over root's own connection, not from the sharing manager,
    // which shows that the change reached the service.
    ASSERT_EQ(sharing->EnableSharing(&ethernetId, &hotspot), S_OK);
    EXPECT_EQ(Role(ethernetId), "public");
    EXPECT_EQ(Role(hotspot), "private");
    sharing->DisableAllSharing();
    EXPECT_EQ(Role(ethernetId), "none");
    EXPECT_EQ(Role(hotspot), "none");
    list.ReleaseAll();
    CSharingManager::Destroy(sharing);
}

TEST_F(RemoteBackEndTest, AMissingServiceIsSaidAndPickedUpWhenItComes) {
    // No daemon runs yet, and Connect() must still give a back end: absence is a state it reports,
    // not a failure to connect.
    Connect();
    EXPECT_FALSE(backEnd_->ServicePresent());
    EXPECT_FALSE(backEnd_->System().IsAdministrator());
    EXPECT_EQ(Messages(), std::vector<std::string>{kServiceMissingText});
    OpenManager();
    // Compared without waiting, so registering the sink must itself deliver the current state.
    EXPECT_EQ(sink_.Calls(), std::vector<std::string>{"Unavailable"});
    EXPECT_EQ(manager_->StartUsing(), HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE));

    ASSERT_TRUE(lab_->StartDaemon()) << lab_->DaemonLog();
    // The mode command needs the service, so its presence is awaited first.
    ASSERT_TRUE(Eventually([&] { return backEnd_->ServicePresent(); }));
    AllowMode();
    ASSERT_TRUE(SinkEndsWith({"Available"}));
    // The whole list is compared, so the notice of absence may come only once, however long the
    // service was away.
    EXPECT_EQ(Messages(), (std::vector<std::string>{kServiceMissingText,
                                                    "The Quillmoor service is running again."}));
}

TEST_F(RemoteBackEndTest, ARestartedServiceIsPickedUpAgain) {
    ASSERT_TRUE(lab_->StartDaemon()) << lab_->DaemonLog();
    Connect();
    AllowMode();
    OpenManager();
    ASSERT_EQ(manager_->SetKey(u"secretkey9"), S_OK);
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_TRUE(SinkEndsWith({"Started"}));

    lab_->StopDaemon();
    // The loss must be told in this order: the running network stops, then becomes unavailable.
    ASSERT_TRUE(SinkEndsWith({"Stopped", "Unavailable"}));
    EXPECT_FALSE(backEnd_->ServicePresent());
    // Starts as true so that a call that succeeds without writing its result fails the check
    // below.
    bool started = true;
    ASSERT_EQ(manager_->IsStarted(&started), S_OK);
    EXPECT_FALSE(started);

    ASSERT_TRUE(lab_->StartDaemon()) << lab_->DaemonLog();
    ASSERT_TRUE(Eventually([&] { return backEnd_->ServicePresent(); }));
    AllowMode();  // the fresh simulated PC starts disallowed, as the window's start allows it
    // The record last ended with "Unavailable", so this can match only a new call.
    ASSERT_TRUE(SinkEndsWith({"Available"}));
    // The simulated PC keeps no settings across a restart (the real service stores them).
    ASSERT_EQ(manager_->SetNameAndMaxPeers(u"Again", 5), S_OK);
    ASSERT_EQ(manager_->SetKey(u"secretkey9"), S_OK);
    ASSERT_EQ(manager_->StartUsing(), S_OK);
    ASSERT_TRUE(SinkEndsWith({"Started"}));
}

}  // namespace
}  // namespace qm::remote
