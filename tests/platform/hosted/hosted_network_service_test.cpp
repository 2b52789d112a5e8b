/*
 * Tests the hosted-network service through its public calls, with a fake radio below it and a fake
 * settings store behind it. The fixture builds a service around these fakes, opens one handle and
 * registers a recorder on it; a test then scripts the fakes or the hooks, makes calls or posts
 * radio events, and compares results, state, stored settings and recorded notifications.
 * Notifications arrive on another thread, so the helpers that read them wait until the service is
 * idle first. The fakes belong to the service and are reached through plain pointers, which hold
 * only until the service is replaced or reset.
 */
#include "platform/hosted/hosted_network_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dispatch_harness.h"
#include "fake_radio.h"

namespace qm::hosted {
namespace {

using namespace wlan;
using testing::FakeRadio;
using testing::FakeStore;
using testing::Received;
using testing::Recorder;

// The addresses differ only in their last byte, so the tests tell stations apart by
// PeerMacAddress[5] alone.
constexpr MacAddress kA{0x02, 0, 0, 0, 0, 0xA1};
constexpr MacAddress kB{0x02, 0, 0, 0, 0, 0xB2};
constexpr MacAddress kC{0x02, 0, 0, 0, 0, 0xC3};

// The smallest settings with which a start succeeds: marked as configured, with a name, a client
// limit and a primary key. The other fields keep their defaults, so a test can add a blocked list
// or forbid the mode on top.
StoredSettings ConfiguredSettings(std::uint32_t maxPeers = 8) {
    StoredSettings s;
    s.configured = true;
    s.ssid = "Meadow";
    s.maxPeers = maxPeers;
    s.primaryKey = "primarykey123456";
    return s;
}

// The stated length is the full length of the name, while the copy stops at the 32 bytes the field
// holds. A name of 40 characters would give uSSIDLength 40 with 32 bytes copied, which lets a test
// state a bad length without writing past the record.
WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS ConnectionSettings(std::string_view ssid,
                                                           std::uint32_t maxPeers) {
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s{};
    s.hostedNetworkSSID.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
    std::memcpy(s.hostedNetworkSSID.ucSSID, ssid.data(), std::min<std::size_t>(ssid.size(), 32));
    s.dwMaxNumberOfPeers = maxPeers;
    return s;
}

// Copies the bytes into a value instead of casting the buffer, which need not be aligned for T. A
// wrong size is reported as a failure but the test goes on; the copy then takes the smaller of the
// two sizes and the rest of the value stays zero.
template <typename T>
T As(const Received& r) {
    T value{};
    EXPECT_EQ(r.bytes.size(), sizeof(T));
    std::memcpy(&value, r.bytes.data(), std::min(r.bytes.size(), sizeof(T)));
    return value;
}

// Hooks that fail, cut or drop the calls a test names, and count misuse.
class ScriptedHooks final : public CallHooks {
public:
    // Works once per arming: the matching call clears target, so the next call of the same
    // function goes through untouched and a test must set target again. A negative targetQualifier
    // matches any qualifier; otherwise a call with another one passes and leaves the script armed.
    Outcome OnCall(const char* function, int qualifier) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (function == target && (targetQualifier < 0 || qualifier == targetQualifier)) {
            target.clear();
            return outcome;
        }
        return {};
    }
    // Unlike target, this stays in force until the test switches it off.
    bool AllocationFails() override { return failAllocations.load(); }
    // Only the pointer value is kept, for comparison; it is never followed.
    void ForeignFree(void* memory) override { lastForeign = memory; }

    std::string target;
    int targetQualifier = -1;
    Outcome outcome;
    // Atomic because these two are read and written without lock_.
    std::atomic<bool> failAllocations{false};
    std::atomic<void*> lastForeign{nullptr};

private:
    std::mutex lock_;
};

class HostedServiceTest : public ::testing::Test {
protected:
    // Every test begins with a configured network that is not running. Tests that need another
    // starting point call Make again, which replaces this service.
    void SetUp() override { Make(ConfiguredSettings()); }

    // Can be called repeatedly within a test; each call yields a new service with new fakes.
    // Anything set on the earlier radio_ or store_, such as a scripted error, is gone afterwards
    // and must be set again.
    void Make(StoredSettings initial, Win32Error loadResult = ERROR_SUCCESS,
              HostedNetworkService::Options options = {"HOST", 7}, RandomSource* random = nullptr) {
        // The old service goes completely before the recorder is cleared, so none of its last
        // notifications can land among those of the new one.
        if (service_ != nullptr) {
            Close();
            service_.reset();
        }
        recorder_.Clear();
        auto radio = std::make_unique<FakeRadio>();
        auto store = std::make_unique<FakeStore>(std::move(initial), loadResult);
        // Taken before ownership moves into the parts, since the unique pointers are empty after
        // that.
        radio_ = radio.get();
        store_ = store.get();
        HostedNetworkService::Parts parts;
        parts.radio = std::move(radio);
        parts.store = std::move(store);
        parts.hooks = &hooks_;
        parts.random = random;
        service_ = std::make_unique<HostedNetworkService>(std::move(parts), std::move(options));
        // With settings that fail to load, opening a handle is refused, so none is tried; handle_
        // stays null and Close has nothing to do.
        if (loadResult == ERROR_SUCCESS) {
            handle_ = OpenRegistered(&recorder_);
        }
    }
    // recorder_ is declared after service_ and so is destroyed before it. Closing the handle here
    // ends the registration while the recorder still exists.
    void TearDown() override { Close(); }
    // Clearing handle_ makes a second call harmless, so Make, TearDown and a test body can each
    // call it without knowing about the others.
    void Close() {
        if (service_ != nullptr && handle_ != nullptr) {
            EXPECT_EQ(service_->CloseHandle(handle_), ERROR_SUCCESS);
            handle_ = nullptr;
        }
    }

    // Asks for version 2. A failure is recorded but does not end the test, and the caller then
    // gets whatever the call left in handle, which starts as null.
    HANDLE Open() {
        std::uint32_t version = 0;
        HANDLE handle = nullptr;
        EXPECT_EQ(service_->OpenHandle(2, &version, &handle), ERROR_SUCCESS);
        return handle;
    }
    // Registers for the hosted-network source alone. The recorder must outlive the registration,
    // because its address is what the callback gets as context.
    HANDLE OpenRegistered(Recorder* recorder) {
        const HANDLE handle = Open();
        EXPECT_EQ(service_->RegisterNotification(handle, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                                 &Recorder::Callback, recorder),
                  ERROR_SUCCESS);
        return handle;
    }
    // The state changes delivered so far, as (old, new, reason).
    std::vector<WLAN_HOSTED_NETWORK_STATE_CHANGE> StateChanges() {
        // Notifications are delivered after the call that caused them may have returned; without
        // this wait the list could lack the latest ones.
        service_->WaitIdle();
        std::vector<WLAN_HOSTED_NETWORK_STATE_CHANGE> out;
        for (const Received& r : recorder_.Got()) {
            if (r.code == wlan_hosted_network_state_change) {
                out.push_back(As<WLAN_HOSTED_NETWORK_STATE_CHANGE>(r));
            }
        }
        // The recorder is cleared only by Make, so the list holds each change since then in order
        // of delivery. Tests that call this twice must therefore expect running totals.
        return out;
    }
    // The same waiting and running total as for state changes, but for stations arriving and
    // leaving.
    std::vector<WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE> PeerChanges() {
        service_->WaitIdle();
        std::vector<WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE> out;
        for (const Received& r : recorder_.Got()) {
            if (r.code == wlan_hosted_network_peer_state_change) {
                out.push_back(As<WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE>(r));
            }
        }
        return out;
    }
    // Runs an event on the service's own thread, as a radio reads it there.
    void OnServiceThread(std::function<void(RadioEvents&)> event) {
        // Drain returns once the event has run, and WaitIdle once its notifications are out. That
        // is why events may capture a test's locals by reference. Calling this from inside an
        // event would never return, as Drain waits for that very event to end.
        radio_->Post(std::move(event));
        radio_->Drain();
        service_->WaitIdle();
    }
    // The flag changes before AdapterChanged is reported, so a service that asks the radio in
    // response finds the new value.
    void SetPresent(bool present) {
        service_->Report([&](RadioEvents& events) {
            radio_->present = present;
            events.AdapterChanged(present ? wlan_hosted_network_reason_interface_available
                                          : wlan_hosted_network_reason_interface_unavailable);
        });
    }
    // Copies the status and frees the service's memory at once, so that a test can end by checking
    // that no allocation is outstanding.
    std::vector<std::uint8_t> Status() {
        WLAN_HOSTED_NETWORK_STATUS* s = nullptr;
        EXPECT_EQ(service_->HostedNetworkQueryStatus(handle_, &s), ERROR_SUCCESS);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(s);
        // The record's length depends on how many peers it lists, so it is computed from the count
        // in the record itself.
        std::vector<std::uint8_t> copy(bytes, bytes + HostedNetworkStatusSize(s->dwNumberOfPeers));
        service_->FreeMemory(s);
        return copy;
    }
    // The pointer leads into the caller's vector and is valid only while that lives. Tests
    // therefore keep the result of Status in a named variable before viewing it.
    static const WLAN_HOSTED_NETWORK_STATUS* View(const std::vector<std::uint8_t>& bytes) {
        return reinterpret_cast<const WLAN_HOSTED_NETWORK_STATUS*>(bytes.data());
    }
    // The reply is copied and then freed, whatever the call returned. nullReply tells a successful
    // call without data from one that gave an empty record, which look the same in reply.
    Win32Error Query(WLAN_HOSTED_NETWORK_OPCODE op, std::vector<std::uint8_t>* reply,
                     bool* nullReply = nullptr) {
        std::uint32_t size = 0;
        void* data = nullptr;
        WLAN_OPCODE_VALUE_TYPE type{};
        const Win32Error rc =
            service_->HostedNetworkQueryProperty(handle_, op, &size, &data, &type);
        if (nullReply != nullptr) {
            *nullReply = data == nullptr;
        }
        reply->clear();
        if (data != nullptr) {
            reply->assign(static_cast<std::uint8_t*>(data),
                          static_cast<std::uint8_t*>(data) + size);
        }
        service_->FreeMemory(data);
        return rc;
    }
    // The size can be stated separately from the record, so that a test can claim fewer bytes than
    // the 40 the record has.
    Win32Error SetSettings(const WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS& s,
                           std::uint32_t size = sizeof(WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS)) {
        return service_->HostedNetworkSetProperty(
            handle_, wlan_hosted_network_opcode_connection_settings, size, &s);
    }
    // The switch is handed over as a 4-byte integer, so sizeof enabled gives the length the
    // property needs.
    Win32Error SetEnabled(std::int32_t enabled) {
        return service_->HostedNetworkSetProperty(handle_, wlan_hosted_network_opcode_enable,
                                                  sizeof enabled, &enabled);
    }

    ScriptedHooks hooks_;
    // Owned by the service. Both pointers dangle after service_ is reset, so what a test needs
    // beyond that point has to be copied out first.
    FakeRadio* radio_ = nullptr;
    FakeStore* store_ = nullptr;
    std::unique_ptr<HostedNetworkService> service_;
    Recorder recorder_;
    HANDLE handle_ = nullptr;
};

// --- settings -------------------------------------------------------------------------------

TEST_F(HostedServiceTest, InitSettingsConfiguresANeverConfiguredNetworkOnceAndStoresIt) {
    // Default settings are not marked as configured. Both the query and the start must say so, and
    // the radio must not be asked to start at all.
    Make(StoredSettings{});
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(Query(wlan_hosted_network_opcode_connection_settings, &reply),
              ERROR_BAD_CONFIGURATION);
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_BAD_CONFIGURATION);
    EXPECT_EQ(radio_->starts.load(), 0);

    ASSERT_EQ(service_->HostedNetworkInitSettings(handle_), ERROR_SUCCESS);
    const StoredSettings made = store_->saved;
    EXPECT_TRUE(made.configured);
    // The options name the host "HOST", so the first name has 4 letters, an underscore and 4
    // digits: 4 + 1 + 4 = 9.
    ASSERT_EQ(made.ssid.size(), 9u) << made.ssid;
    // Searching backwards from position 0 can only match at the very front, which makes this a
    // prefix test. The digits are then checked from index 5, just past "HOST_".
    EXPECT_EQ(made.ssid.rfind("HOST_", 0), 0u) << made.ssid;
    EXPECT_EQ(made.ssid.find_first_not_of("0123456789", 5), std::string::npos) << made.ssid;
    // This is the limit the fake radio reports by default.
    EXPECT_EQ(made.maxPeers, 100u);
    ASSERT_EQ(made.primaryKey.size(), 16u);
    // The set has 24 letters and 8 digits, 32 characters in all; l, o, 0 and 1 are missing from
    // it.
    EXPECT_EQ(made.primaryKey.find_first_not_of("abcdefghijkmnpqrstuvwxyz23456789"),
              std::string::npos)
        << made.primaryKey;
    EXPECT_EQ(service_->Settings(), made);

    // Compares with the count so far instead of a fixed number, so only the second call's effect
    // matters.
    const int saves = store_->saves;
    ASSERT_EQ(service_->HostedNetworkInitSettings(handle_), ERROR_SUCCESS);
    EXPECT_EQ(store_->saves, saves) << "a configured network is left as it is";
    ASSERT_EQ(Query(wlan_hosted_network_opcode_connection_settings, &reply), ERROR_SUCCESS);
    // A 4-byte name length, 32 bytes of name and a 4-byte client limit make 40.
    ASSERT_EQ(reply.size(), 40u);
    WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s;
    std::memcpy(&s, reply.data(), sizeof s);
    // The name field need not end in a zero byte, so the string is built from the stated length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.hostedNetworkSSID.ucSSID),
                          s.hostedNetworkSSID.uSSIDLength),
              made.ssid);
    EXPECT_EQ(service_->OutstandingAllocations(), 0u);
}

// A host name of 40 characters does not fit beside the underscore and four digits within 32 bytes.
// The name part gives way: 32 - 5 = 27 characters of it remain, the underscore stands at index 27
// and the digits fill 28 to 31.
TEST_F(HostedServiceTest, FirstNamesKeepTheirDigitsWithinTheLimitAndRepeatOnlyWhenSeeded) {
    const std::string longName(40, 'N');
    // Every call builds a new service that was never configured, so two results come from separate
    // first configurations and not from one stored result read twice.
    auto firstSettings = [&](std::uint32_t seed) {
        Make(StoredSettings{}, ERROR_SUCCESS, {longName, seed});
        EXPECT_EQ(service_->HostedNetworkInitSettings(handle_), ERROR_SUCCESS);
        return store_->saved;
    };
    const StoredSettings seeded = firstSettings(11);
    ASSERT_EQ(seeded.ssid.size(), 32u) << "cut from the front";
    EXPECT_EQ(seeded.ssid.substr(0, 27), std::string(27, 'N'));
    EXPECT_EQ(seeded.ssid[27], '_');
    // The whole settings are compared, not just the name and the key.
    EXPECT_EQ(firstSettings(11), seeded) << "the same seed gives the same name and key";
    // Unseeded, the primary key comes from the system's random source: two of them agreeing
    // on all 16 characters would mean a fixed sequence.
    EXPECT_NE(firstSettings(0).primaryKey, firstSettings(0).primaryKey);
}

// Bytes from a simple sequence of its own start, or none at all when told to fail.
class SequenceSource final : public RandomSource {
public:
    // Byte n of the sequence is n * 37 + 11, cut to 8 bits. A start of 1 gives 48, 85, 122 and so
    // on, while a start of 2 gives 85, 122, 159. The position carries over between calls, so one
    // source does not repeat a byte until 256 have been drawn.
    explicit SequenceSource(int start, bool fail = false) : next_(start), fail_(fail) {}
    bool Fill(std::uint8_t* bytes, std::size_t count) override {
        // A failing source writes nothing and counts nothing, so the caller has no bytes it could
        // use by mistake.
        if (fail_) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<std::uint8_t>(next_ * 37 + 11);
            ++next_;
        }
        given += count;
        return true;
    }
    std::size_t given = 0;

private:
    int next_;
    bool fail_;
};

// Unseeded, the first name and key are drawn from the service's random source alone (the
// kernel's in the real service): the same bytes give the same key, other bytes another; a
// source that gives nothing leaves the network unconfigured instead of keyed by anything else.
TEST_F(HostedServiceTest, FirstKeysComeFromTheRandomSourceOrNotAtAll) {
    // Runs one whole life of a service around a source on this lambda's stack. The same start must
    // lead to the same key, so nothing may carry over from one run to the next.
    auto firstKey = [&](int start, std::size_t* given) {
        SequenceSource source(start);
        Make(StoredSettings{}, ERROR_SUCCESS, {"HOST", 0}, &source);
        EXPECT_EQ(service_->HostedNetworkInitSettings(handle_), ERROR_SUCCESS);
        *given = source.given;
        // Copied before the service is reset, because the store and its settings go away with it.
        const std::string key = store_->saved.primaryKey;
        // The service holds a pointer to the local source, so it has to end before the lambda
        // returns.
        Close();
        service_.reset();
        return key;
    };
    std::size_t given = 0;
    const std::string first = firstKey(1, &given);
    EXPECT_EQ(first.size(), 16u);
    // Sixteen characters at four bytes each need 64 bytes. The test asks for at least that many,
    // which leaves room for what the name draws.
    EXPECT_GE(given, 16u * 4) << "every character drawn from the source";
    EXPECT_EQ(firstKey(1, &given), first);
    EXPECT_NE(firstKey(2, &given), first);

    SequenceSource empty(1, true);
    Make(StoredSettings{}, ERROR_SUCCESS, {"HOST", 0}, &empty);
    EXPECT_EQ(service_->HostedNetworkInitSettings(handle_), ERROR_GEN_FAILURE);
    // Connection settings bring a name and a limit but no primary key, so on a network never
    // configured this path also depends on the source and fails with the same error.
    EXPECT_EQ(SetSettings(ConnectionSettings("Meadow", 5)), ERROR_GEN_FAILURE);
    // Not a single save was tried, so no half-made configuration can turn up at the next load.
    EXPECT_EQ(store_->saves, 0);
    EXPECT_FALSE(service_->Settings().configured);
}

// Runs each way of changing the settings against a store that refuses to save. Several of these
// changes would stop the network if they succeeded, so the state staying active shows that nothing
// is applied ahead of the save.
TEST_F(HostedServiceTest, AChangeThatCannotBeStoredChangesNothing) {
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    const std::string passphrase = "a new passphrase";
    struct Case {
        const char* what;
        std::function<Win32Error()> change;
    };
    const Case cases[] = {
        {"connection settings", [&] { return SetSettings(ConnectionSettings("Other", 3)); }},
        {"mode switch", [&] { return SetEnabled(0); }},
        {"mode control", [&] { return service_->SetModeAllowed(false); }},
        {"secondary key",
         [&] {
             // A passphrase is counted with its closing zero byte: 16 characters plus 1 gives 17.
             return service_->HostedNetworkSetSecondaryKey(
                 handle_, static_cast<std::uint32_t>(passphrase.size() + 1),
                 reinterpret_cast<const std::uint8_t*>(passphrase.c_str()), true, true);
         }},
        {"settings edited directly",
         [&] { return service_->EditSettings([](StoredSettings& s) { s.ssid = "x"; }); }},
    };
    // Taken after the start and before the store begins to refuse, so it is the state each failed
    // change must leave behind. The loop compares with this one copy, so a leak from one case
    // would also show in the next.
    const StoredSettings before = service_->Settings();
    store_->saveResult = ERROR_ACCESS_DENIED;
    for (const Case& c : cases) {
        EXPECT_EQ(c.change(), ERROR_ACCESS_DENIED) << c.what;
        EXPECT_EQ(service_->Settings(), before) << c.what;
        EXPECT_EQ(service_->State(), wlan_hosted_network_active) << c.what;
    }
    // Nor can a never configured network be configured.
    Make(StoredSettings{});
    // Make has put a new store in place, so the refusal has to be set up again.
    store_->saveResult = ERROR_ACCESS_DENIED;
    EXPECT_EQ(service_->HostedNetworkInitSettings(handle_), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(service_->Settings().configured);
}

// The load error is not lost in construction: the service exists but answers each attempt to open
// a handle with that same error. The fixture opened no handle in this case, so the expected count
// is 0.
TEST_F(HostedServiceTest, SettingsThatCannotBeLoadedRefuseEveryHandle) {
    Make(ConfiguredSettings(), ERROR_ACCESS_DENIED);
    std::uint32_t version = 0;
    HANDLE handle = nullptr;
    EXPECT_EQ(service_->OpenHandle(2, &version, &handle), ERROR_ACCESS_DENIED);
    EXPECT_EQ(service_->OpenHandleCount(), 0);
}

TEST_F(HostedServiceTest, NewSettingsAreCheckedAgainstTheRadioAndTakeEffectAtTheNextStart) {
    // Lowered from the fake's default of 100 so that a limit just above it, 11, can be tried.
    radio_->maxPeers = 10;
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    struct Bad {
        const char* what;
        std::uint32_t size;
        std::uint32_t ssidLength;
        std::uint32_t peers;
    };
    // Each row departs in one respect from a valid record of 40 bytes, a name of 5 and 3 clients,
    // so a refusal can have just one cause.
    const Bad bad[] = {
        {"short record", 39, 5, 3},
        {"empty name", 40, 0, 3},
        {"name over 32 bytes", 40, 33, 3},
        {"no clients", 40, 5, 0},
        {"more clients than the radio takes", 40, 5, 11},
    };
    for (const Bad& b : bad) {
        WLAN_HOSTED_NETWORK_CONNECTION_SETTINGS s = ConnectionSettings("Other", b.peers);
        // Overwrites the length after the name was copied, so the record can claim 0 or 33 bytes
        // while it still holds "Other".
        s.hostedNetworkSSID.uSSIDLength = b.ssidLength;
        EXPECT_EQ(SetSettings(s, b.size), ERROR_INVALID_PARAMETER) << b.what;
    }
    EXPECT_EQ(service_->State(), wlan_hosted_network_active) << "refused settings change nothing";
    EXPECT_EQ(service_->Settings().ssid, "Meadow");

    // Ten equals the radio's limit and is accepted, so the limit itself is allowed.
    ASSERT_EQ(SetSettings(ConnectionSettings("Other", 10)), ERROR_SUCCESS);
    // Accepted settings end the running network and its uses instead of restarting it. Whoever
    // wants it with the new settings has to start it again.
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    EXPECT_FALSE(*radio_->running);
    EXPECT_EQ(service_->UseCount(), 0);
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    EXPECT_EQ(radio_->startedWith.ssid, "Other");
    EXPECT_EQ(radio_->startedWith.maxPeers, 10u);
    const auto changes = StateChanges();
    // The start, the stop caused by the new settings, and the second start. The five refused
    // records added nothing.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].StateChangeReason, wlan_hosted_network_reason_properties_change);
}

TEST_F(HostedServiceTest, ThePropertiesHaveTheirRecordSizes) {
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(Query(wlan_hosted_network_opcode_security_settings, &reply), ERROR_SUCCESS);
    // Two 4-byte values, the authentication and the cipher algorithm.
    ASSERT_EQ(reply.size(), 8u);
    WLAN_HOSTED_NETWORK_SECURITY_SETTINGS security;
    std::memcpy(&security, reply.data(), sizeof security);
    EXPECT_EQ(security.dot11AuthAlgo, DOT11_AUTH_ALGO_RSNA_PSK);
    EXPECT_EQ(security.dot11CipherAlgo, DOT11_CIPHER_ALGO_CCMP);
    ASSERT_EQ(Query(wlan_hosted_network_opcode_enable, &reply), ERROR_SUCCESS);
    // The switch is a 4-byte integer with its lowest byte first, so "enabled" reads 1, 0, 0, 0.
    EXPECT_EQ(reply, std::vector<std::uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(Query(wlan_hosted_network_opcode_station_profile, &reply), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(service_->OutstandingAllocations(), 0u);
}

// --- the state machine ----------------------------------------------------------------------

TEST_F(HostedServiceTest, StartUsingIsCountedPerHandleAndUndoneWhenItCloses) {
    // Opened without a registration, so the recorder sees each change once, through handle_ only.
    const HANDLE second = Open();
    // A handle with no use of its own cannot give one back.
    EXPECT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_INVALID_STATE);
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    ASSERT_EQ(service_->HostedNetworkStartUsing(second), ERROR_SUCCESS);
    EXPECT_EQ(radio_->starts.load(), 1) << "one access point for every user";
    EXPECT_EQ(service_->UseCount(), 2);
    ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
    EXPECT_EQ(service_->State(), wlan_hosted_network_active) << "the second user still uses it";
    // Closing the handle gives back its use, here the last one, so the access point stops. The
    // reason differs from an ordinary stop: client_abort here, user_action when StopUsing ends the
    // last use.
    ASSERT_EQ(service_->CloseHandle(second), ERROR_SUCCESS);
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    EXPECT_EQ(radio_->stops.load(), 1);

    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
    const auto changes = StateChanges();
    // The first round had two starts and two ends of use but yields only one change each way,
    // since only the first use starts the network and only the last one stops it.
    ASSERT_EQ(changes.size(), 4u);
    const WLAN_HOSTED_NETWORK_STATE_CHANGE expected[] = {
        {wlan_hosted_network_idle, wlan_hosted_network_active, wlan_hosted_network_reason_success},
        {wlan_hosted_network_active, wlan_hosted_network_idle,
         wlan_hosted_network_reason_client_abort},
        {wlan_hosted_network_idle, wlan_hosted_network_active, wlan_hosted_network_reason_success},
        {wlan_hosted_network_active, wlan_hosted_network_idle,
         wlan_hosted_network_reason_user_action},
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].OldState, expected[i].OldState) << i;
        EXPECT_EQ(changes[i].NewState, expected[i].NewState) << i;
        EXPECT_EQ(changes[i].StateChangeReason, expected[i].StateChangeReason) << i;
    }
}

// Shows which missing condition gives which error, and that the same conditions hold for counted
// and forced starts.
TEST_F(HostedServiceTest, StartingNeedsAPresentAdapterTheModeAllowedAndSettings) {
    struct Case {
        const char* what;
        bool present;
        bool allowed;
        bool configured;
        Win32Error start;
        WLAN_HOSTED_NETWORK_STATE state;
    };
    // The row "neither" also lacks settings, yet expects ERROR_INVALID_STATE: an unavailable
    // network is reported before a missing configuration is. ERROR_BAD_CONFIGURATION appears only
    // when adapter and mode are both in order.
    const Case cases[] = {
        {"no adapter", false, true, true, ERROR_INVALID_STATE, wlan_hosted_network_unavailable},
        {"mode disallowed", true, false, true, ERROR_INVALID_STATE,
         wlan_hosted_network_unavailable},
        {"neither", false, false, false, ERROR_INVALID_STATE, wlan_hosted_network_unavailable},
        {"never configured", true, true, false, ERROR_BAD_CONFIGURATION, wlan_hosted_network_idle},
        {"everything there", true, true, true, ERROR_SUCCESS, wlan_hosted_network_active},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredSettings initial = c.configured ? ConfiguredSettings() : StoredSettings{};
        initial.modeAllowed = c.allowed;
        Make(initial);
        SetPresent(c.present);
        // The state column holds what is expected after the start attempts. Before them, the row
        // that can start is still idle, while the others are already in their final state.
        EXPECT_EQ(service_->State(), c.start == ERROR_SUCCESS ? wlan_hosted_network_idle : c.state);
        EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), c.start);
        EXPECT_EQ(service_->HostedNetworkForceStart(handle_), c.start);
        EXPECT_EQ(service_->State(), c.state);
        // The forced start finds the network running, so the radio is asked once for both calls.
        // It also adds no use: the count is 1 from StartUsing alone.
        EXPECT_EQ(radio_->starts.load(), c.start == ERROR_SUCCESS ? 1 : 0);
        EXPECT_EQ(service_->UseCount(), c.start == ERROR_SUCCESS ? 1 : 0);
    }
}

TEST_F(HostedServiceTest, ARadioThatCannotStartLeavesTheNetworkIdleAndUnused) {
    // The fake counts the attempt and then returns this error before it changes anything, as a
    // radio that refuses to start.
    radio_->startResult = ERROR_GEN_FAILURE;
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_GEN_FAILURE);
    EXPECT_EQ(service_->HostedNetworkForceStart(handle_), ERROR_GEN_FAILURE);
    EXPECT_FALSE(service_->StartAsOtherProgram());
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    EXPECT_EQ(service_->UseCount(), 0);
    // The failed start must not leave a use behind; if it did, this stop would succeed.
    EXPECT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_INVALID_STATE);
    // The network never left idle, so clients are told nothing about the failed attempts.
    EXPECT_TRUE(StateChanges().empty());
    radio_->startResult = ERROR_SUCCESS;
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
}

TEST_F(HostedServiceTest, AForcedNetworkOutlivesItsUsersUntilForceStopEndsEverything) {
    // Both rounds run on the same service, so the second also shows that a forced stop leaves
    // nothing behind that would hinder a later forced start.
    for (const bool byOtherProgram : {false, true}) {
        SCOPED_TRACE(byOtherProgram ? "other program" : "API");
        if (byOtherProgram) {
            ASSERT_TRUE(service_->StartAsOtherProgram());
        } else {
            ASSERT_EQ(service_->HostedNetworkForceStart(handle_), ERROR_SUCCESS);
        }
        ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
        // The last use ends here, but the force keeps the network up on its own.
        ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
        EXPECT_EQ(service_->State(), wlan_hosted_network_active) << "still forced";
        // Leaves one use open, and the next line adds a station, so that the forced stop has both
        // to clear away.
        ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
        OnServiceThread([](RadioEvents& events) { events.PeerJoined(kA); });
        if (byOtherProgram) {
            service_->StopAsOtherProgram();
        } else {
            ASSERT_EQ(service_->HostedNetworkForceStop(handle_), ERROR_SUCCESS);
        }
        EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
        EXPECT_EQ(service_->UseCount(), 0) << "a forced stop ends every use";
        EXPECT_TRUE(service_->Peers().empty());
        EXPECT_FALSE(*radio_->running);
        EXPECT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_INVALID_STATE);
    }
    EXPECT_EQ(service_->HostedNetworkForceStop(handle_), ERROR_SUCCESS) << "idle: nothing to do";
    // Two rounds with one start and one stop each give 4. The extra forced stop on the idle
    // network adds no change.
    EXPECT_EQ(StateChanges().size(), 4u);
}

TEST_F(HostedServiceTest, TheModeSwitchMakesTheNetworkUnavailable) {
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    // Turning the mode off takes a running network straight to unavailable and stores the switch,
    // so it would still be off after a new load.
    ASSERT_EQ(SetEnabled(0), ERROR_SUCCESS);
    EXPECT_EQ(service_->State(), wlan_hosted_network_unavailable);
    EXPECT_FALSE(*radio_->running);
    EXPECT_FALSE(store_->saved.modeAllowed);
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(Query(wlan_hosted_network_opcode_enable, &reply), ERROR_SUCCESS);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_INVALID_STATE);
    // Two bytes where the property needs four. The value itself would be valid, so only the length
    // can cause the refusal.
    const std::int16_t tooShort = 1;
    EXPECT_EQ(service_->HostedNetworkSetProperty(handle_, wlan_hosted_network_opcode_enable,
                                                 sizeof tooShort, &tooShort),
              ERROR_INVALID_PARAMETER);
    // Allowing the mode again leads to idle, not back to active: the earlier use ended when the
    // mode was switched off.
    ASSERT_EQ(service_->SetModeAllowed(true), ERROR_SUCCESS);
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    const auto changes = StateChanges();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].NewState, wlan_hosted_network_unavailable);
    EXPECT_EQ(changes[1].StateChangeReason, wlan_hosted_network_reason_user_action);
    EXPECT_EQ(changes[2].NewState, wlan_hosted_network_idle);
}

// --- what the radio reports -----------------------------------------------------------------

TEST_F(HostedServiceTest, StationsComeAndGoThroughTheRadioWithinTheClientLimit) {
    // A limit of 3 is small enough to be reached with the few stations used here.
    Make(ConfiguredSettings(3));
    // The same station twice, to show that it is counted once.
    radio_->peersAtStart = {kA, kA};
    // Starts as true, so the expectation holds only if the event ran and gave false. Nothing waits
    // for it separately, as Report runs it before returning.
    bool joinedIdle = true;
    service_->Report([&](RadioEvents& events) { joinedIdle = events.PeerJoined(kB); });
    EXPECT_FALSE(joinedIdle) << "nobody joins an idle network";

    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    EXPECT_EQ(service_->Peers(), std::vector<MacAddress>({kA})) << "there before the start";
    bool results[4] = {};
    // The station kA already takes one of the 3 places. kB makes two, its repetition takes none,
    // kC makes three, and the fourth station finds no room.
    OnServiceThread([&](RadioEvents& events) {
        results[0] = events.PeerJoined(kB);
        results[1] = events.PeerJoined(kB);
        results[2] = events.PeerJoined(kC);
        results[3] = events.PeerJoined(MacAddress{0x02, 0, 0, 0, 0, 0xD4});
    });
    EXPECT_TRUE(results[0]);
    EXPECT_FALSE(results[1]) << "joined already";
    EXPECT_TRUE(results[2]);
    EXPECT_FALSE(results[3]) << "the client limit is 3";
    bool left[2] = {};
    // The first report removes the station, so the second finds nobody and its reason reaches no
    // client.
    OnServiceThread([&](RadioEvents& events) {
        left[0] = events.PeerLeft(kA, wlan_hosted_network_reason_peer_timeout);
        left[1] = events.PeerLeft(kA, wlan_hosted_network_reason_peer_departed);
    });
    EXPECT_TRUE(left[0]);
    EXPECT_FALSE(left[1]);
    EXPECT_EQ(service_->Peers(), std::vector<MacAddress>({kB, kC}));

    const auto changes = PeerChanges();
    // The arrivals of kB and kC and the departure of kA. The refused joins and the repeated
    // departure are not reported either.
    ASSERT_EQ(changes.size(), 3u) << "no notification for a station there before the start";
    EXPECT_EQ(changes[0].NewState.PeerMacAddress[5], 0xB2);
    EXPECT_EQ(changes[0].OldState.PeerAuthState, wlan_hosted_network_peer_state_invalid);
    EXPECT_EQ(changes[0].NewState.PeerAuthState, wlan_hosted_network_peer_state_authenticated);
    EXPECT_EQ(changes[0].PeerStateChangeReason, wlan_hosted_network_reason_peer_arrived);
    EXPECT_EQ(changes[2].NewState.PeerMacAddress[5], 0xA1);
    EXPECT_EQ(changes[2].OldState.PeerAuthState, wlan_hosted_network_peer_state_authenticated);
    EXPECT_EQ(changes[2].NewState.PeerAuthState, wlan_hosted_network_peer_state_invalid);
    EXPECT_EQ(changes[2].PeerStateChangeReason, wlan_hosted_network_reason_peer_timeout);
    // The recorder has copied the identifier of each notification, so all of them can be checked
    // after the fact.
    for (const Received& r : recorder_.Got()) {
        EXPECT_EQ(r.interfaceGuid, radio_->interfaceGuid);
    }
}

// --- blocked devices --------------------------------------------------------------------------

TEST_F(HostedServiceTest, ABlockedStationIsDisconnectedKeptOutAndStoredUntilUnblocked) {
    // Two stations join, so that blocking one can be seen to leave the other connected.
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    OnServiceThread([](RadioEvents& events) {
        events.PeerJoined(kA);
        events.PeerJoined(kB);
    });
    // One call has to do three things: store the address, hand it to the running radio and drop
    // the station from the peers.
    ASSERT_EQ(service_->BlockDevice(kA), ERROR_SUCCESS);
    EXPECT_EQ(service_->Peers(), std::vector<MacAddress>({kB}));
    EXPECT_EQ(store_->saved.blocked, std::vector<MacAddress>({kA}));
    EXPECT_EQ(radio_->denied, std::vector<MacAddress>({kA})) << "the running radio keeps it out";
    auto changes = PeerChanges();
    // Two arrivals and then the departure that the block causes, with user_action as its reason
    // since no station left by itself.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].OldState.PeerMacAddress[5], 0xA1);
    EXPECT_EQ(changes[2].NewState.PeerAuthState, wlan_hosted_network_peer_state_invalid);
    EXPECT_EQ(changes[2].PeerStateChangeReason, wlan_hosted_network_reason_user_action);

    // Past a radio that lets it through anyway, the service turns it away and asks again.
    radio_->denied.clear();
    bool joined = true;
    // With its denied list emptied, the fake radio stands for one that has let the station in. The
    // service must refuse it from its own list and pass the address to the radio once more.
    OnServiceThread([&](RadioEvents& events) { joined = events.PeerJoined(kA); });
    EXPECT_FALSE(joined);
    EXPECT_EQ(radio_->denied, std::vector<MacAddress>({kA}));
    EXPECT_EQ(PeerChanges().size(), 3u) << "no arrival for a blocked station";

    // Blocking again stores nothing new; the order of blocking is kept.
    const int saves = store_->saves;
    ASSERT_EQ(service_->BlockDevice(kA), ERROR_SUCCESS);
    // The repeated block succeeds without touching the store.
    EXPECT_EQ(store_->saves, saves);
    ASSERT_EQ(service_->BlockDevice(kC), ERROR_SUCCESS);
    std::vector<MacAddress> list;
    ASSERT_EQ(service_->BlockedDevices(&list), ERROR_SUCCESS);
    EXPECT_EQ(list, std::vector<MacAddress>({kA, kC}));

    ASSERT_EQ(service_->UnblockDevice(kA), ERROR_SUCCESS);
    // An address that is not in the list is an error for unblocking, whereas blocking an address
    // twice is not.
    EXPECT_EQ(service_->UnblockDevice(kA), ERROR_NOT_FOUND);
    EXPECT_EQ(store_->saved.blocked, std::vector<MacAddress>({kC}));
    EXPECT_EQ(radio_->denied, std::vector<MacAddress>({kC}));
    OnServiceThread([&](RadioEvents& events) { joined = events.PeerJoined(kA); });
    EXPECT_TRUE(joined);
}

TEST_F(HostedServiceTest, TheBlockedListOutlivesTheServiceAndGoesToEveryStart) {
    StoredSettings stored = ConfiguredSettings();
    stored.blocked = {kB};
    // The address comes from the loaded settings, not from a call, just as it would after a
    // restart.
    Make(stored);
    radio_->peersAtStart = {kA, kB};
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    EXPECT_EQ(radio_->startedWith.blocked, std::vector<MacAddress>({kB}));
    EXPECT_EQ(service_->Peers(), std::vector<MacAddress>({kA}))
        << "a blocked station the radio reports at the start does not count";

    // Blocked while idle: only stored, and the next start hands it over.
    ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
    ASSERT_EQ(service_->BlockDevice(kC), ERROR_SUCCESS);
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    // The newly blocked address is appended after the loaded one, so the order of blocking also
    // holds across a load.
    EXPECT_EQ(radio_->startedWith.blocked, std::vector<MacAddress>({kB, kC}));
}

// Fails the block at its two points, first in the store and then in the radio. In both cases the
// stored list, the service's list and the peers must end as they were.
TEST_F(HostedServiceTest, ABlockThatCannotBeStoredOrAppliedChangesNothing) {
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    OnServiceThread([](RadioEvents& events) { events.PeerJoined(kA); });

    store_->saveResult = ERROR_ACCESS_DENIED;
    EXPECT_EQ(service_->BlockDevice(kA), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(store_->saved.blocked.empty());
    EXPECT_TRUE(radio_->denied.empty());
    EXPECT_EQ(service_->Peers(), std::vector<MacAddress>({kA}));

    store_->saveResult = ERROR_SUCCESS;
    // The store now accepts the list and the radio refuses the address. The stored list, which
    // already held kA for a moment, therefore has to be written back without it.
    radio_->denyResult = ERROR_GEN_FAILURE;
    EXPECT_EQ(service_->BlockDevice(kA), ERROR_GEN_FAILURE);
    EXPECT_TRUE(store_->saved.blocked.empty()) << "the stored list is put back";
    // Begins with an unrelated address, so an empty result shows that the call replaces the
    // content and does not append to it.
    std::vector<MacAddress> list{kC};
    ASSERT_EQ(service_->BlockedDevices(&list), ERROR_SUCCESS);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(service_->Peers(), std::vector<MacAddress>({kA}));

    radio_->denyResult = ERROR_SUCCESS;
    ASSERT_EQ(service_->BlockDevice(kA), ERROR_SUCCESS);
    // The fake uses the same result for denying and allowing. The unblock therefore fails at the
    // radio, and kA must stay in the stored list.
    radio_->denyResult = ERROR_GEN_FAILURE;
    EXPECT_EQ(service_->UnblockDevice(kA), ERROR_GEN_FAILURE);
    EXPECT_EQ(store_->saved.blocked, std::vector<MacAddress>({kA}));
    EXPECT_EQ(service_->BlockedDevices(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(HostedServiceTest, StatusShowsPeersOnlyWhileActiveAndTheAdapterUnlessUnavailable) {
    // While idle the adapter's identifier and address are filled in, but there is no channel, no
    // radio type and no peer.
    const auto idle = Status();
    EXPECT_EQ(View(idle)->HostedNetworkState, wlan_hosted_network_idle);
    EXPECT_EQ(View(idle)->IPDeviceID, radio_->status.deviceId);
    EXPECT_EQ(View(idle)->wlanHostedNetworkBSSID[5], 0x42);
    EXPECT_EQ(View(idle)->dot11PhyType, dot11_phy_type_unknown);
    EXPECT_EQ(View(idle)->ulChannelFrequency, 0u);
    EXPECT_EQ(View(idle)->dwNumberOfPeers, 0u);

    radio_->peersAtStart = {kA, kB};
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    const auto active = Status();
    // The frequency is the one the fake radio's status holds all along; the service passes it on
    // only while the network is active.
    EXPECT_EQ(View(active)->dot11PhyType, dot11_phy_type_ht);
    EXPECT_EQ(View(active)->ulChannelFrequency, 5180000u);
    ASSERT_EQ(View(active)->dwNumberOfPeers, 2u);
    EXPECT_EQ(View(active)->PeerList[1].PeerMacAddress[5], 0xB2);
    EXPECT_EQ(View(active)->PeerList[1].PeerAuthState,
              wlan_hosted_network_peer_state_authenticated);

    SetPresent(false);
    const auto gone = Status();
    EXPECT_EQ(View(gone)->HostedNetworkState, wlan_hosted_network_unavailable);
    // Without an adapter the record goes back to empty values, although the fake radio would still
    // supply the old ones. The two peers are gone as well.
    EXPECT_EQ(View(gone)->IPDeviceID, qm::Guid{});
    EXPECT_EQ(View(gone)->wlanHostedNetworkBSSID[5], 0);
    EXPECT_EQ(View(gone)->dwNumberOfPeers, 0u);
    EXPECT_EQ(service_->OutstandingAllocations(), 0u);
}

// Covers ends that no client asked for. Both kinds must clear the force and the use together, and
// each passes its own reason on to the clients.
TEST_F(HostedServiceTest, TheRadioEndingTheNetworkOrLosingTheAdapterEndsEveryUse) {
    struct Case {
        const char* what;
        std::function<void(FakeRadio&, RadioEvents&)> event;
        WLAN_HOSTED_NETWORK_STATE state;
        WLAN_HOSTED_NETWORK_REASON reason;
    };
    const Case cases[] = {
        {"access point ended",
         [](FakeRadio&, RadioEvents& e) {
             e.NetworkStopped(wlan_hosted_network_reason_unspecified);
         },
         wlan_hosted_network_idle, wlan_hosted_network_reason_unspecified},
        {"adapter gone",
         [](FakeRadio& radio, RadioEvents& e) {
             // Set before the event, so that the service finds no adapter when it looks at the
             // radio in response.
             radio.present = false;
             e.AdapterChanged(wlan_hosted_network_reason_interface_unavailable);
         },
         wlan_hosted_network_unavailable, wlan_hosted_network_reason_interface_unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service per row also clears the recorder, so each row counts its changes from
        // zero.
        Make(ConfiguredSettings());
        ASSERT_EQ(service_->HostedNetworkForceStart(handle_), ERROR_SUCCESS);
        // Forced and used at once: either of them alone would normally keep the network up.
        ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
        OnServiceThread([&](RadioEvents& events) { c.event(*radio_, events); });
        EXPECT_EQ(service_->State(), c.state);
        EXPECT_EQ(service_->UseCount(), 0);
        // The fake's flag falls only in its Stop, which these events do not call. It being false
        // shows that the service stopped the radio itself.
        EXPECT_FALSE(*radio_->running);
        const auto changes = StateChanges();
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[1].StateChangeReason, c.reason);
        // An idle network is not touched by the end of an access point it does not have.
        OnServiceThread(
            [](RadioEvents& e) { e.NetworkStopped(wlan_hosted_network_reason_unspecified); });
        EXPECT_EQ(StateChanges().size(), 2u);
    }
    // The last row left this radio without an adapter. When it returns, the network becomes idle;
    // the earlier force and use do not come back to life.
    SetPresent(true);
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
}

TEST_F(HostedServiceTest, RadioStateChangesAndInjectedNotificationsReachTheClients) {
    Recorder other;
    const HANDLE otherHandle = Open();
    // This client registers for source 0x08 only, so it can show that the radio's notification is
    // filtered out while the injected one arrives.
    ASSERT_EQ(service_->RegisterNotification(otherHandle, 0x08, true, &Recorder::Callback, &other),
              ERROR_SUCCESS);
    OnServiceThread([](RadioEvents& e) { e.RadioStateChanged(true, false); });
    // No data but a stated size of 5. The recorder must not read any bytes here, and both facts
    // must reach it unchanged.
    service_->InjectNotification(0x08, 0x4321, nullptr, 5);
    service_->WaitIdle();
    const auto got = recorder_.Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, static_cast<std::uint32_t>(wlan_hosted_network_radio_state_change));
    const auto radio = As<WLAN_HOSTED_NETWORK_RADIO_STATE>(got[0]);
    EXPECT_EQ(radio.dot11SoftwareRadioState, dot11_radio_state_on);
    EXPECT_EQ(radio.dot11HardwareRadioState, dot11_radio_state_off);
    EXPECT_EQ(got[1].source, 0x08u) << "injected: to every client";
    EXPECT_TRUE(got[1].nullData);
    EXPECT_EQ(got[1].size, 5u);
    EXPECT_EQ(other.Got().size(), 1u) << "the radio state is not what it registered for";
    // Counted per client: two for the fixture's recorder and one for the other.
    EXPECT_EQ(service_->NotificationsDelivered(), 3u);
    // The second recorder is a local of this test, so its registration must end before the test
    // returns.
    EXPECT_EQ(service_->CloseHandle(otherHandle), ERROR_SUCCESS);
}

// --- keys -----------------------------------------------------------------------------------

TEST_F(HostedServiceTest, TheSecondaryKeyIsKeptAsHandedOverAndGoesToTheRadio) {
    // These start with values that differ from the expected answers, so the checks on length and
    // passphrase hold only if the call really writes them.
    std::uint32_t length = 99;
    std::uint8_t* data = nullptr;
    bool passphrase = true;
    bool persistent = true;
    ASSERT_EQ(
        service_->HostedNetworkQuerySecondaryKey(handle_, &length, &data, &passphrase, &persistent),
        ERROR_SUCCESS);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(passphrase);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool passphrase;
        bool persistent;
        Win32Error result;
    };
    const std::string text = "joinme-please";
    std::vector<std::uint8_t> withNul(text.begin(), text.end());
    // The passphrase is stored with its closing zero byte: 13 characters give 14 bytes, and all 14
    // must come back.
    withNul.push_back(0);
    // A raw key has 32 bytes, and one of 31 is refused. The second row is not persistent, yet it
    // is saved and returned like the first; the flag is only kept with the key.
    const Case cases[] = {
        {"passphrase", withNul, true, true, ERROR_SUCCESS},
        {"raw key", std::vector<std::uint8_t>(32, 0xA5), false, false, ERROR_SUCCESS},
        {"short passphrase", {'s', 'h', 'o', 'r', 't', 0}, true, true, ERROR_INVALID_PARAMETER},
        {"raw key of 31 bytes", std::vector<std::uint8_t>(31, 0xA5), false, true,
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read again for every row, because an accepted row changes it. The refused rows must
        // leave the raw key of the row before them in place.
        const SecondaryKey before = service_->Settings().secondaryKey;
        EXPECT_EQ(service_->HostedNetworkSetSecondaryKey(
                      handle_, static_cast<std::uint32_t>(c.bytes.size()), c.bytes.data(),
                      c.passphrase, c.persistent),
                  c.result);
        if (c.result != ERROR_SUCCESS) {
            EXPECT_EQ(service_->Settings().secondaryKey, before);
            continue;
        }
        EXPECT_EQ(store_->saved.secondaryKey.bytes, c.bytes);
        ASSERT_EQ(service_->HostedNetworkQuerySecondaryKey(handle_, &length, &data, &passphrase,
                                                           &persistent),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), c.bytes);
        EXPECT_EQ(passphrase, c.passphrase);
        EXPECT_EQ(persistent, c.persistent);
        service_->FreeMemory(data);
        // The radio gets its settings at a start, so each row starts the network to see the key
        // arrive, then stops it so that the next row starts it afresh.
        ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
        EXPECT_EQ(radio_->startedWith.secondaryKey.bytes, c.bytes);
        ASSERT_EQ(service_->HostedNetworkStopUsing(handle_), ERROR_SUCCESS);
    }
    // Length and data have to agree. Zero bytes with a pointer and nine bytes without one are both
    // refused, and only zero together with null counts as deletion.
    EXPECT_EQ(service_->HostedNetworkSetSecondaryKey(handle_, 0, withNul.data(), true, true),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(service_->HostedNetworkSetSecondaryKey(handle_, 9, nullptr, true, true),
              ERROR_INVALID_PARAMETER);
    ASSERT_EQ(service_->HostedNetworkSetSecondaryKey(handle_, 0, nullptr, true, true),
              ERROR_SUCCESS);
    EXPECT_FALSE(store_->saved.secondaryKey.present) << "length 0 without data deletes it";
    EXPECT_EQ(service_->OutstandingAllocations(), 0u);
}

// --- hooks, handles and arguments -----------------------------------------------------------

TEST_F(HostedServiceTest, HooksFailCutOrDropCallsAndAllocations) {
    // Each script below hits one call and is then used up, so the target is named anew before
    // every step that needs it.
    hooks_.target = "HostedNetworkStartUsing";
    hooks_.outcome = {CallHooks::Outcome::Kind::kFail, ERROR_ACCESS_DENIED, 0};
    EXPECT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_ACCESS_DENIED);
    EXPECT_EQ(service_->UseCount(), 0) << "a failed call changes nothing";
    EXPECT_EQ(radio_->starts.load(), 0);

    std::vector<std::uint8_t> reply;
    bool nullReply = false;
    hooks_.target = "HostedNetworkQueryProperty";
    // For this function the qualifier is the property asked for. The first query asks for another
    // property, so it passes untouched and the script waits for the second.
    hooks_.targetQualifier = wlan_hosted_network_opcode_connection_settings;
    // The last value is the size to cut to: 39 is one byte short of the full 40-byte record.
    hooks_.outcome = {CallHooks::Outcome::Kind::kTruncate, ERROR_SUCCESS, 39};
    ASSERT_EQ(Query(wlan_hosted_network_opcode_enable, &reply), ERROR_SUCCESS);
    EXPECT_EQ(reply.size(), 4u) << "another property is not touched";
    ASSERT_EQ(Query(wlan_hosted_network_opcode_connection_settings, &reply), ERROR_SUCCESS);
    EXPECT_EQ(reply.size(), 39u);
    hooks_.target = "HostedNetworkQueryProperty";
    hooks_.targetQualifier = -1;
    // A dropped reply still reports success but hands over no data, which is why the test needs
    // nullReply here.
    hooks_.outcome = {CallHooks::Outcome::Kind::kDrop, ERROR_SUCCESS, 0};
    ASSERT_EQ(Query(wlan_hosted_network_opcode_security_settings, &reply, &nullReply),
              ERROR_SUCCESS);
    EXPECT_TRUE(nullReply);

    hooks_.target = "AllocateMemory";
    hooks_.outcome = {CallHooks::Outcome::Kind::kFail, ERROR_ACCESS_DENIED, 0};
    EXPECT_EQ(service_->AllocateMemory(8), nullptr);
    EXPECT_EQ(service_->LastError(), ERROR_ACCESS_DENIED);
    // From here on each allocation fails until the flag is cleared. Both queries need memory for
    // their replies and must report the shortage instead of a result.
    hooks_.failAllocations = true;
    EXPECT_EQ(Query(wlan_hosted_network_opcode_enable, &reply), ERROR_NOT_ENOUGH_MEMORY);
    WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    EXPECT_EQ(service_->HostedNetworkQueryStatus(handle_, &status), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(service_->AllocateMemory(8), nullptr);
    EXPECT_EQ(service_->LastError(), ERROR_NOT_ENOUGH_MEMORY);
    hooks_.failAllocations = false;
    void* kept = service_->AllocateMemory(8);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(service_->OutstandingAllocations(), 1u);
    service_->FreeMemory(kept);
    EXPECT_EQ(hooks_.lastForeign.load(), nullptr);
    // The pointer is no longer among the outstanding allocations, so the service hands it to the
    // hook and the count stays at zero.
    service_->FreeMemory(kept);
    EXPECT_EQ(hooks_.lastForeign.load(), kept) << "freed twice: reported, nothing freed";
    EXPECT_EQ(service_->OutstandingAllocations(), 0u);
}

TEST_F(HostedServiceTest, BadHandlesAndArguments) {
    // A made-up value that no open call returned.
    const HANDLE bogus = reinterpret_cast<HANDLE>(0x7777);
    // These outputs are shared by the rows below. Every row is refused, so no reply is written
    // that would need freeing.
    std::uint32_t size = 0;
    void* data = nullptr;
    WLAN_OPCODE_VALUE_TYPE type{};
    std::uint8_t* key = nullptr;
    bool flag = false;
    WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    const auto settings = ConnectionSettings("Other", 3);
    struct Case {
        const char* what;
        std::function<Win32Error()> call;
        Win32Error expected;
    };
    // In the first rows the arguments are otherwise valid, so the handle is the only thing wrong;
    // the later rows use a good handle and spoil one argument each.
    const Case cases[] = {
        {"close", [&] { return service_->CloseHandle(bogus); }, ERROR_INVALID_HANDLE},
        {"register",
         [&] {
             // The null context is never used: the registration is refused, so the callback cannot
             // run.
             return service_->RegisterNotification(bogus, WLAN_NOTIFICATION_SOURCE_HNWK, true,
                                                   &Recorder::Callback, nullptr);
         },
         ERROR_INVALID_HANDLE},
        {"init", [&] { return service_->HostedNetworkInitSettings(bogus); }, ERROR_INVALID_HANDLE},
        {"query",
         [&] {
             return service_->HostedNetworkQueryProperty(bogus, wlan_hosted_network_opcode_enable,
                                                         &size, &data, &type);
         },
         ERROR_INVALID_HANDLE},
        {"set",
         [&] {
             return service_->HostedNetworkSetProperty(
                 bogus, wlan_hosted_network_opcode_connection_settings, sizeof settings, &settings);
         },
         ERROR_INVALID_HANDLE},
        {"status", [&] { return service_->HostedNetworkQueryStatus(bogus, &status); },
         ERROR_INVALID_HANDLE},
        {"start using", [&] { return service_->HostedNetworkStartUsing(bogus); },
         ERROR_INVALID_HANDLE},
        {"stop using", [&] { return service_->HostedNetworkStopUsing(bogus); },
         ERROR_INVALID_HANDLE},
        {"force start", [&] { return service_->HostedNetworkForceStart(bogus); },
         ERROR_INVALID_HANDLE},
        {"force stop", [&] { return service_->HostedNetworkForceStop(bogus); },
         ERROR_INVALID_HANDLE},
        {"query key",
         [&] { return service_->HostedNetworkQuerySecondaryKey(bogus, &size, &key, &flag, &flag); },
         ERROR_INVALID_HANDLE},
        {"set key",
         [&] { return service_->HostedNetworkSetSecondaryKey(bogus, 0, nullptr, true, true); },
         ERROR_INVALID_HANDLE},
        {"open: version 3",
         [&] {
             HANDLE h = nullptr;
             return service_->OpenHandle(3, &size, &h);
         },
         ERROR_INVALID_PARAMETER},
        {"open: no output", [&] { return service_->OpenHandle(2, &size, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"query: no output",
         [&] {
             return service_->HostedNetworkQueryProperty(handle_, wlan_hosted_network_opcode_enable,
                                                         nullptr, &data, &type);
         },
         ERROR_INVALID_PARAMETER},
        {"set: no data",
         [&] {
             return service_->HostedNetworkSetProperty(handle_, wlan_hosted_network_opcode_enable,
                                                       4, nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"set: station profile",
         [&] {
             // Four readable bytes are passed, so the refusal is down to the property and not to
             // the data.
             return service_->HostedNetworkSetProperty(
                 handle_, wlan_hosted_network_opcode_station_profile, 4, &size);
         },
         ERROR_INVALID_PARAMETER},
        {"status: no output", [&] { return service_->HostedNetworkQueryStatus(handle_, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"query key: no output",
         [&] {
             return service_->HostedNetworkQuerySecondaryKey(handle_, &size, nullptr, &flag, &flag);
         },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.what;
    }
    // Only the fixture's own handle is left, so the refused open calls did not leave any behind.
    EXPECT_EQ(service_->OpenHandleCount(), 1);
    EXPECT_EQ(service_->Settings(), ConfiguredSettings()) << "nothing changed";
    EXPECT_EQ(service_->OutstandingAllocations(), 0u);
}

TEST_F(HostedServiceTest, EndingTheServiceTakesTheAccessPointDown) {
    ASSERT_EQ(service_->HostedNetworkStartUsing(handle_), ERROR_SUCCESS);
    // Copies the shared flag, because the radio that holds it is destroyed together with the
    // service.
    const auto running = radio_->running;
    ASSERT_TRUE(*running);
    // Ends the fixture's use and clears handle_, so TearDown has nothing to close after the
    // service is gone.
    Close();
    // A new handle forces the network up and stays open, so no client call will end it. Only the
    // end of the service can take the access point down.
    ASSERT_EQ(service_->HostedNetworkForceStart(Open()), ERROR_SUCCESS);  // left open
    service_.reset();
    EXPECT_FALSE(*running);
}

// Clients start and stop from several threads while stations come and go: every use is
// counted, and the state changes each client sees follow on from one another.
TEST_F(HostedServiceTest, ConcurrentUsersAndStations) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> users;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable moves on while the
        // threads run. Each thread opens its own handle, so its uses are counted apart from the
        // others'.
        users.emplace_back([&, t] {
            const HANDLE h = Open();
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_EQ(service_->HostedNetworkStartUsing(h), ERROR_SUCCESS);
                // Post does not wait, so the event may run after the network has stopped. The join
                // is then refused, which is fine, and its result is ignored. The number is copied
                // in, as the event may also outlast this round.
                radio_->Post([t](RadioEvents& events) {
                    events.PeerJoined(MacAddress{0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(t)});
                });
                // Queries the status in rounds 0, 7, 14 up to 196, so that reading overlaps with
                // starts and stops in the other threads.
                if (i % 7 == 0) {
                    WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
                    EXPECT_EQ(service_->HostedNetworkQueryStatus(h, &status), ERROR_SUCCESS);
                    service_->FreeMemory(status);
                }
                // Another user may have forced it down meanwhile: then there is nothing to undo.
                const Win32Error stop = service_->HostedNetworkStopUsing(h);
                // A forced stop from thread 0 can end this thread's use between its start and its
                // stop. ERROR_INVALID_STATE is then the right answer.
                EXPECT_TRUE(stop == ERROR_SUCCESS || stop == ERROR_INVALID_STATE) << stop;
                // Only thread 0 forces a stop, in rounds 0, 50, 100 and 150.
                if (t == 0 && i % 50 == 0) {
                    EXPECT_EQ(service_->HostedNetworkForceStop(h), ERROR_SUCCESS);
                }
            }
            EXPECT_EQ(service_->CloseHandle(h), ERROR_SUCCESS);
        });
    }
    for (std::thread& user : users) {
        user.join();
    }
    // The joined threads may have left events in the radio's queue; these have to run before the
    // final state is examined.
    radio_->Drain();
    EXPECT_EQ(service_->State(), wlan_hosted_network_idle);
    EXPECT_EQ(service_->UseCount(), 0);
    EXPECT_FALSE(*radio_->running);
    // The fake counts a stop only if it was running, so equal numbers mean that every start was
    // followed by one real stop.
    EXPECT_EQ(radio_->starts.load(), radio_->stops.load());
    const auto changes = StateChanges();
    ASSERT_FALSE(changes.empty());
    // The recorder was registered before the threads began, so the chain starts from idle. Each
    // change must begin where the one before it ended; a lost, repeated or swapped notification
    // would break the chain.
    WLAN_HOSTED_NETWORK_STATE last = wlan_hosted_network_idle;
    for (const auto& change : changes) {
        EXPECT_EQ(change.OldState, last);
        EXPECT_NE(change.NewState, change.OldState);
        last = change.NewState;
    }
    EXPECT_EQ(last, wlan_hosted_network_idle);
    EXPECT_EQ(service_->OutstandingAllocations(), 0u);
}

}  // namespace
}  // namespace qm::hosted
