// A tethering manager for tests: connections, a start that can be refused, an operational state
// and a client list set by the test, and a record of what was asked of it. Thread-safe: the
// service's thread polls it while the test changes it.
#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/tethering/tethering.h"

namespace qm::tethering::testing {

// Two distinct connections, so a test can tell which one a start was given. Ethernet is the one
// reported as reaching the Internet until SetInternet changes it.
inline constexpr qm::Guid kEthernet{0xE0000001, 1, 1, {1}};
inline constexpr qm::Guid kCellular{0xC0000002, 2, 2, {2}};

class FakeTethering final : public Tethering {
public:
    // --- Set by the test ---
    void SetInternet(const qm::Guid& internet) {
        Locked([&] { internet_ = internet; });
    }
    // The refusal lasts until it is replaced, and passing S_OK lets starts succeed again.
    void RefuseStart(HRESULT hr, std::u16string why) {
        Locked([&] {
            startResult_ = hr;
            why_ = std::move(why);
        });
    }
    void SetState(OperationalState state) {
        Locked([&] { state_ = state; });
    }
    // Replaces the whole list and keeps duplicates as given. Each client gets the same host name
    // and address, so tests tell clients apart by MAC address only.
    void SetClients(std::vector<MacAddress> macs) {
        Locked([&] {
            clients_.clear();
            for (const MacAddress& mac : macs) {
                clients_.push_back({mac, {u"phone.local", u"192.168.137.20"}});
            }
        });
    }

    // --- Seen by the test ---
    int Starts() {
        return Locked([&] { return starts_; });
    }
    int Stops() {
        return Locked([&] { return stops_; });
    }
    int StateReads() {
        return Locked([&] { return stateReads_; });
    }
    // Empty until a start succeeds. A refused start leaves the previous profile and access point
    // in place.
    std::optional<qm::Guid> StartedProfile() {
        return Locked([&] { return profile_; });
    }
    AccessPoint StartedWith() {
        return Locked([&] { return accessPoint_; });
    }

    // --- Tethering ---
    HRESULT ListProfiles(std::vector<Profile>* profiles, qm::Guid* internet) override {
        return Locked([&] {
            *profiles = {{kEthernet, u"Ethernet"}, {kCellular, u"Cellular"}};
            *internet = internet_;
            return S_OK;
        });
    }
    // Answers with constants and touches no shared field, so it needs no lock.
    HRESULT CurrentAccessPoint(const qm::Guid&, AccessPoint* accessPoint) override {
        *accessPoint = {"Windows-Hotspot", "stored-passphrase"};
        return S_OK;
    }
    HRESULT Start(const qm::Guid& profile, const AccessPoint& accessPoint,
                  std::u16string* why) override {
        return Locked([&] {
            // Counted before the refusal check, so Starts() includes refused attempts and shows
            // whether the manager was asked at all.
            ++starts_;
            if (FAILED(startResult_)) {
                *why = why_;
                return startResult_;
            }
            profile_ = profile;
            accessPoint_ = accessPoint;
            // The next State call reports the hotspot as on without further help from the test.
            // The client list is left alone, so clients set before a start are there right after
            // it.
            state_ = OperationalState::kOn;
            return S_OK;
        });
    }
    HRESULT Stop() override {
        return Locked([&] {
            // Counted even when nothing is running, so a stop that cleans up after a failed start
            // is visible too.
            ++stops_;
            state_ = OperationalState::kOff;
            return S_OK;
        });
    }
    HRESULT State(OperationalState* state) override {
        return Locked([&] {
            // The rising count lets a test on another thread see that a poll has reached this
            // call.
            ++stateReads_;
            *state = state_;
            return S_OK;
        });
    }
    HRESULT Clients(std::vector<Client>* clients) override {
        return Locked([&] {
            *clients = clients_;
            return S_OK;
        });
    }
    std::uint32_t MaxClients() override { return 8; }

private:
    // Runs f under the lock and hands on its result. The lambdas return by value, so the copy is
    // finished before the guard lets go. The mutex is not recursive, so f must not call another
    // method that locks, or it would deadlock.
    template <typename F>
    std::invoke_result_t<F> Locked(F f) {
        std::lock_guard<std::mutex> guard(lock_);
        return f();
    }

    std::mutex lock_;
    qm::Guid internet_ = kEthernet;
    HRESULT startResult_ = S_OK;
    std::u16string why_;
    OperationalState state_ = OperationalState::kOff;
    std::vector<Client> clients_;
    int starts_ = 0;
    int stops_ = 0;
    int stateReads_ = 0;
    std::optional<qm::Guid> profile_;
    AccessPoint accessPoint_;
};

}  // namespace qm::tethering::testing
