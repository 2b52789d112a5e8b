// Memory running out anywhere on the way from a notification to the window's queue: each
// allocation the path makes is failed in turn, and each time the one event is dropped whole or
// delivered whole, nothing unwinds out of the callback and the manager's delivery ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "util/text.h"
#include "wlan/notification_sink.h"
#include "wlan_test_support.h"

namespace {

using namespace wlan;
using Records = std::vector<std::string>;

// Once warm, the path takes its records, devices, stations and list blocks from pools and
// allocates little or nothing; emptied, it allocates each afresh, as on its first event, so
// that every allocation it can make is made to fail in turn.
void EmptyRecordPools() {
    CHostedNetworkNotification::Pool().Trim();
    CWlanDevice::Pool().Trim();
    CWlanStation::Pool().Trim();
    qm::CRefList<CHostedNetworkNotification>::BlockForTests::Pool().Trim();
    qm::CRefList<CWlanStation>::BlockForTests::Pool().Trim();
}

// A manager on the simulated service with the window's sink registered and its queue empty.
struct Rig {
    explicit Rig(const std::function<void(SimWlanService&)>& prepare) {
        sim.StoreConnectionSettings("Net", 5);
        prepare(sim);
        initialised = manager.Initialize() == S_OK && manager.RegisterSink(&sink) == S_OK;
        while (CHostedNetworkNotification* record = sink.Pop()) {
            record->Release();  // what the registration reported
        }
        postsBefore = poster.posts.load();
    }
    ~Rig() {
        manager.UnregisterSink();  // would wait forever after a delivery left open
    }

    // The queued records as "<kind>" or "<kind>:<MAC text>", oldest first, taken off.
    Records Drain() {
        Records records;
        while (CHostedNetworkNotification* record = sink.Pop()) {
            std::string text = std::to_string(record->kind);
            if (CWlanDevice* device = record->Device()) {
                text += ":" + qm::Utf16ToUtf8(device->macText);
            }
            records.push_back(text);
            record->Release();
        }
        return records;
    }

    SimWlanService sim{SeededOptions()};
    SimCodePage codePage;
    CWifiManager manager{sim, codePage};
    CountingPoster poster;
    CNotificationSink sink{&poster};
    bool initialised = false;
    int postsBefore = 0;
};

struct PathCase {
    const char* what;
    std::function<void(SimWlanService&)> prepare;
    std::uint32_t code;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> StateChange(WLAN_HOSTED_NETWORK_STATE from,
                                      WLAN_HOSTED_NETWORK_STATE to) {
    const WLAN_HOSTED_NETWORK_STATE_CHANGE change{from, to, wlan_hosted_network_reason_success};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&change);
    return {bytes, bytes + sizeof change};
}

std::vector<std::uint8_t> PeerChange(std::uint8_t last, WLAN_HOSTED_NETWORK_PEER_AUTH_STATE to) {
    WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE change{};
    const MacAddress mac = TestMac(last);
    std::memcpy(change.OldState.PeerMacAddress, mac.data(), 6);
    std::memcpy(change.NewState.PeerMacAddress, mac.data(), 6);
    change.NewState.PeerAuthState = to;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&change);
    return {bytes, bytes + sizeof change};
}

// The record list with at most one record missing.
bool SameOrOneDropped(const Records& actual, const Records& whole) {
    if (actual == whole) {
        return true;
    }
    if (actual.size() + 1 != whole.size()) {
        return false;
    }
    for (std::size_t skip = 0; skip < whole.size(); ++skip) {
        Records rest = whole;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(skip));
        if (rest == actual) {
            return true;
        }
    }
    return false;
}

TEST(NotificationPathOutOfMemory, EachFailedAllocationDropsOnlyItsEvent) {
    auto active = [](int peers) {
        return [peers](SimWlanService& s) {
            ASSERT_TRUE(s.StartAsOtherProgram());
            for (int i = 1; i <= peers; ++i) {
                ASSERT_TRUE(s.JoinPeer(TestMac(static_cast<std::uint8_t>(i))));
            }
        };
    };
    auto idle = [](SimWlanService&) {};
    const PathCase cases[] = {
        {"a peer joins", active(1), wlan_hosted_network_peer_state_change,
         PeerChange(7, wlan_hosted_network_peer_state_authenticated)},
        {"a peer leaves", active(2), wlan_hosted_network_peer_state_change,
         PeerChange(1, wlan_hosted_network_peer_state_invalid)},
        {"the network stops with two peers", active(2), wlan_hosted_network_state_change,
         StateChange(wlan_hosted_network_active, wlan_hosted_network_idle)},
        {"the adapter goes while active", active(1), wlan_hosted_network_state_change,
         StateChange(wlan_hosted_network_active, wlan_hosted_network_unavailable)},
        {"the network starts", idle, wlan_hosted_network_state_change,
         StateChange(wlan_hosted_network_idle, wlan_hosted_network_active)},
    };
    const std::int64_t liveBefore = CRefObject::LiveObjects();
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto deliver = [&c](Rig& rig) {
            WLAN_NOTIFICATION_DATA data{};
            data.NotificationSource = WLAN_NOTIFICATION_SOURCE_HNWK;
            data.NotificationCode = c.code;
            data.dwDataSize = static_cast<std::uint32_t>(c.payload.size());
            // Read only; no copy, so that the test itself allocates nothing here.
            data.pData = const_cast<std::uint8_t*>(c.payload.data());
            CWifiManager::OnWlanNotification(&data, &rig.manager);
        };

        Records whole;
        std::vector<MacAddress> stationsAfter;
        {
            Rig rig(c.prepare);
            ASSERT_TRUE(rig.initialised);
            deliver(rig);
            whole = rig.Drain();
            stationsAfter = rig.manager.JoinedStations();
        }
        ASSERT_FALSE(whole.empty());

        int failuresMade = 0;
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
            auto rig = std::make_unique<Rig>(c.prepare);
            ASSERT_TRUE(rig->initialised);
            bool escaped = false;
            bool failed = false;
            EmptyRecordPools();
            {
                const FailingAllocation failing(nth);
                try {
                    deliver(*rig);
                } catch (const std::bad_alloc&) {
                    escaped = true;
                }
                failed = failing.Failed();
            }
            if (escaped) {
                // Its delivery was left open: tearing the manager down would wait forever.
                static_cast<void>(rig.release());
                FAIL() << "the failure unwound out of the notification callback";
            }
            if (!failed) {
                break;  // fewer allocations than nth: every one has been failed once
            }
            ++failuresMade;
            const Records records = rig->Drain();
            EXPECT_TRUE(SameOrOneDropped(records, whole)) << ::testing::PrintToString(records);
            EXPECT_EQ(rig->poster.posts.load() - rig->postsBefore, records.empty() ? 0 : 1);
            const std::vector<MacAddress> stations = rig->manager.JoinedStations();
            EXPECT_TRUE(stations == stationsAfter || stations.size() + 1 == stationsAfter.size());
        }
        EXPECT_GT(failuresMade, 0);
    }
    EXPECT_EQ(CRefObject::LiveObjects(), liveBefore);
}

}  // namespace
