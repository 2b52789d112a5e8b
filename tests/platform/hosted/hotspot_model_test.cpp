// The hosted-network service as the native model: status and events as values, starts held by
// name, settings changed at once or not at all, and failures as kinds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "fake_radio.h"
#include "platform/hosted/hosted_network_service.h"

namespace qm::hosted::testing {
namespace {

using namespace std::chrono_literals;

// The 0x02 in the first octet marks a locally administered unicast address, so it cannot match a
// vendor-assigned one.
const MacAddress kAnna = {0x02, 0, 0, 0, 0, 0xa1};

// The baseline for every test in the fixture. The settings test compares against "Net", 8 and
// allowed to prove that refused changes left nothing behind, so altering a value here means
// altering those checks.
StoredSettings Configured() {
    StoredSettings s;
    s.configured = true;
    s.ssid = "Net";
    s.maxPeers = 8;
    s.modeAllowed = true;
    s.primaryKey = "primary-key";
    return s;
}

// The model's events as they come, on its thread.
class EventLog {
public:
    void Add(const ModelEvent& e) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(e);
        changed_.notify_all();
    }
    // The first `count` events, once they came (fewer after a minute).
    std::vector<ModelEvent> First(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested under the lock before any waiting, so events that came earlier
        // count too. What is returned is a copy of everything logged so far, which can be more or
        // fewer than `count`; callers must check the size before indexing.
        changed_.wait_for(lock, 60s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ModelEvent> events_;
};

class HotspotModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto radio = std::make_unique<FakeRadio>();
        auto store = std::make_unique<FakeStore>(Configured());
        // The raw pointers are taken before the moves below empty the unique_ptrs. They let a test
        // steer the fakes after ownership has gone into the parts handed to the service.
        radio_ = radio.get();
        store_ = store.get();
        HostedNetworkService::Parts parts;
        parts.radio = std::move(radio);
        parts.store = std::move(store);
        service_ = std::make_unique<HostedNetworkService>(std::move(parts),
                                                          HostedNetworkService::Options{"HOST", 7});
        model_ = service_.get();
        model_->Listen([this](const ModelEvent& e) { log_.Add(e); });
    }
    // The listener captures the fixture and writes to log_. Members are destroyed in reverse
    // order, so log_ goes before service_; detaching here keeps a late event from reaching a
    // destroyed log.
    void TearDown() override { model_->Listen(nullptr); }

    std::unique_ptr<HostedNetworkService> service_;
    HotspotModel* model_ = nullptr;
    FakeRadio* radio_ = nullptr;
    FakeStore* store_ = nullptr;
    EventLog log_;
};

TEST_F(HotspotModelTest, StartsAreHeldByNameAndAStayingStartOutlivesThem) {
    ASSERT_TRUE(model_->Hold("a").Ok());
    ASSERT_TRUE(model_->Hold("a").Ok());
    ASSERT_TRUE(model_->Hold("b").Ok());
    EXPECT_EQ(model_->Holds("a"), 2u);
    // Three holds under two names cost one radio start; only the first hold finds the network
    // idle.
    EXPECT_EQ(radio_->starts.load(), 1);
    ASSERT_TRUE(model_->Release("a").Ok());
    // Holds now stand at a=1, b=1 after one release of "a". Dropping "b" leaves a=1, so the
    // network stays up until the last release.
    model_->Drop("b");
    EXPECT_EQ(model_->Status().state, ModelState::kActive) << "a holds one still";
    ASSERT_TRUE(model_->Release("a").Ok());
    EXPECT_EQ(model_->Status().state, ModelState::kIdle);
    EXPECT_EQ(model_->Release("a").error, ModelError::kNotFound);
    // The WlanApi face's users and the model's holders count together.
    EXPECT_EQ(service_->UseCount(), 0);

    // From here a staying start keeps the network active, so releasing "c", the only named hold,
    // does not stop it. StopAll ends both kinds.
    ASSERT_TRUE(model_->StartToStay().Ok());
    ASSERT_TRUE(model_->Hold("c").Ok());
    ASSERT_TRUE(model_->Release("c").Ok());
    EXPECT_EQ(model_->Status().state, ModelState::kActive);
    ASSERT_TRUE(model_->Hold("c").Ok());
    ASSERT_TRUE(model_->StopAll().Ok());
    EXPECT_EQ(model_->Status().state, ModelState::kIdle);
    EXPECT_EQ(model_->Holds("c"), 0u) << "a stop drops every hold";
}

TEST_F(HotspotModelTest, SettingsChangeAtOnceOrNotAtAll) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::uint32_t> maxPeers;
    };
    // Each row breaks one rule: an empty name, 33 bytes against the 32 an SSID can carry, an
    // embedded NUL, then peer counts of 0 and 101 around the range 1 to 100. The explicit length 3
    // is needed because a plain literal would end at the NUL and yield just "a".
    const Case refused[] = {
        {std::string(), std::nullopt},
        {std::string(33, 'n'), std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {std::string("Fine"), 0u},
        {std::string("Fine"), 101u},  // over the radio's limit
    };
    for (const Case& c : refused) {
        // Passing false for the last argument matters: had a refused call applied it anyway, the
        // later check on s.allowed would catch it.
        EXPECT_EQ(model_->Configure(c.name, c.maxPeers, false).error, ModelError::kInvalidArgument);
    }
    // These arguments are valid, so the failure comes from saving. The status read below must
    // still show the old values, which means a change counts only once it is stored.
    store_->saveResult = ERROR_GEN_FAILURE;
    EXPECT_EQ(model_->Configure(std::string("Fine"), 3u, false).error, ModelError::kFailed);
    store_->saveResult = ERROR_SUCCESS;
    ModelStatus s = model_->Status();
    EXPECT_EQ(s.name, "Net");
    EXPECT_EQ(s.maxPeers, 8u);
    EXPECT_TRUE(s.allowed);

    // A new name while active: idle, for that reason.
    ASSERT_TRUE(model_->StartToStay().Ok());
    // The nullopt leaves the allowed setting alone, which is why the state ends as idle and not
    // unavailable.
    ASSERT_TRUE(model_->Configure(std::string("Renamed"), 3u, std::nullopt).Ok());
    s = model_->Status();
    EXPECT_EQ(s.state, ModelState::kIdle);
    EXPECT_EQ(s.name, "Renamed");
    EXPECT_EQ(s.maxPeers, 3u);
    EXPECT_EQ(s.maxPeersLimit, 100u);
    ASSERT_TRUE(model_->Configure(std::nullopt, std::nullopt, false).Ok());
    EXPECT_EQ(model_->Status().state, ModelState::kUnavailable);
    // Expected order: active from the start, idle from the rename, unavailable from disallowing.
    // The refused and failed calls above must add no events, or these indexes would shift.
    const std::vector<ModelEvent> events = log_.First(3);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1].newState, ModelState::kIdle);
    EXPECT_EQ(events[1].cause, ModelCause::kSettingsChanged);
    EXPECT_EQ(events[2].newState, ModelState::kUnavailable);
}

TEST_F(HotspotModelTest, StartFailuresComeAsTheirKinds) {
    struct Case {
        Win32Error radio;
        ModelError error;
    };
    const Case cases[] = {
        {ERROR_NOT_READY, ModelError::kRadioBlocked},
        {ERROR_BAD_CONFIGURATION, ModelError::kRadioRefused},
        {ERROR_BUSY, ModelError::kRadioBusy},
        {ERROR_NOT_SUPPORTED, ModelError::kNoAdapter},
        {ERROR_GEN_FAILURE, ModelError::kFailed},
    };
    for (const Case& c : cases) {
        // Reusing the name "a" in each pass works because a failed start leaves no hold, so every
        // Hold tries the radio again.
        radio_->startResult = c.radio;
        const ModelResult r = model_->Hold("a");
        EXPECT_EQ(r.error, c.error) << c.radio;
        EXPECT_FALSE(r.text.empty());
        EXPECT_EQ(model_->Holds("a"), 0u) << "a failed start holds nothing";
    }
    // With the radio willing again, the next error can only come from the disallowed setting.
    // Allowing it again afterwards likewise isolates the missing adapter.
    radio_->startResult = ERROR_SUCCESS;
    ASSERT_TRUE(model_->Configure(std::nullopt, std::nullopt, false).Ok());
    EXPECT_EQ(model_->StartToStay().error, ModelError::kNotAllowed);
    ASSERT_TRUE(model_->Configure(std::nullopt, std::nullopt, true).Ok());
    service_->Report([this](RadioEvents& events) {
        // The fake must already lack its adapter when the event is delivered, so the flag is
        // cleared first.
        radio_->present = false;
        events.AdapterChanged(wlan::wlan_hosted_network_reason_interface_unavailable);
    });
    EXPECT_EQ(model_->Hold("a").error, ModelError::kNoAdapter);
}

TEST_F(HotspotModelTest, StatusAndEventsAreValuesInOrder) {
    EXPECT_TRUE(model_->Status().peers.empty());
    ASSERT_TRUE(model_->Hold("a").Ok());
    radio_->Post([](RadioEvents& events) { events.PeerJoined(kAnna); });
    // The join is posted to the fake radio, so it is drained before the status is read; otherwise
    // the peer list might still be empty.
    radio_->Drain();
    const ModelStatus s = model_->Status();
    EXPECT_EQ(s.peers, std::vector<MacAddress>{kAnna});
    EXPECT_EQ(s.bssid, (MacAddress{0x02, 0, 0, 0, 0, 0x42}));
    EXPECT_EQ(s.frequencyKhz, 5180000u);
    // Blocking a connected peer also disconnects it, which produces the kPeerLeft event checked at
    // e[2].
    ASSERT_TRUE(model_->Block(kAnna).Ok());
    EXPECT_EQ(model_->Unblock(MacAddress{0x02, 0, 0, 0, 0, 0xb2}).error, ModelError::kNotFound);
    radio_->Post([](RadioEvents& events) {
        events.RadioStateChanged(false, true);
        events.NetworkStopped(wlan::wlan_hosted_network_reason_miniport_stopped);
    });
    // The five are start, join, leave by block, radio switch and stop. No drain is needed, as
    // First waits for them to arrive.
    const std::vector<ModelEvent> e = log_.First(5);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, ModelEvent::Kind::kState);
    EXPECT_EQ(e[0].oldState, ModelState::kIdle);
    EXPECT_EQ(e[0].newState, ModelState::kActive);
    EXPECT_EQ(e[0].cause, ModelCause::kRequested);
    EXPECT_EQ(e[1].kind, ModelEvent::Kind::kPeerJoined);
    EXPECT_EQ(e[1].mac, kAnna);
    EXPECT_EQ(e[2].kind, ModelEvent::Kind::kPeerLeft);
    EXPECT_EQ(e[2].cause, ModelCause::kPeerBlocked);
    EXPECT_EQ(e[3].kind, ModelEvent::Kind::kRadio);
    EXPECT_FALSE(e[3].softwareOn);
    EXPECT_TRUE(e[3].hardwareOn);
    EXPECT_EQ(e[4].newState, ModelState::kIdle);
    EXPECT_EQ(e[4].cause, ModelCause::kRadioStopped);
    // No Release was called: a stop that comes from the radio clears the holds just as StopAll
    // does.
    EXPECT_EQ(model_->Holds("a"), 0u) << "the radio's stop ended the hold";
}

}  // namespace
}  // namespace qm::hosted::testing
