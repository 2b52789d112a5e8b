// Records the notifications a WLAN service delivers (on its own thread) and lets a test wait
// for one to arrive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/wlan_api.h"

namespace qm::lnx::testing {

// One notification, copied out of the service's data. `state` and `peer` stay zeroed unless both
// code and size fit, so check those before using either.
struct Recorded {
    std::uint32_t source = 0;
    std::uint32_t code = 0;
    std::uint32_t size = 0;
    wlan::WLAN_HOSTED_NETWORK_STATE_CHANGE state{};
    wlan::WLAN_HOSTED_NETWORK_DATA_PEER_STATE_CHANGE peer{};
    // Without the size test, a state change with an unexpected payload would match IsState(0, 0),
    // because its `state` was left zeroed.
    bool IsState(int from, int to) const {
        return code == wlan::wlan_hosted_network_state_change && size == 12 &&
               state.OldState == from && state.NewState == to;
    }
    bool IsPeer(int authState) const {
        return code == wlan::wlan_hosted_network_peer_state_change && size == 28 &&
               peer.NewState.PeerAuthState == authState;
    }
};

class NotificationLog {
public:
    // `context` must be the NotificationLog itself, alive for as long as the service may call. The
    // payload is copied, so no record points into the service's memory.
    static void Callback(wlan::WLAN_NOTIFICATION_DATA* data, void* context) {
        auto* self = static_cast<NotificationLog*>(context);
        Recorded r;
        r.source = data->NotificationSource;
        r.code = data->NotificationCode;
        r.size = data->dwDataSize;
        if (r.code == wlan::wlan_hosted_network_state_change && r.size == sizeof r.state) {
            std::memcpy(&r.state, data->pData, sizeof r.state);
        } else if (r.code == wlan::wlan_hosted_network_peer_state_change &&
                   r.size == sizeof r.peer) {
            std::memcpy(&r.peer, data->pData, sizeof r.peer);
        }
        std::lock_guard<std::mutex> guard(self->lock_);
        self->records_.push_back(r);
        self->changed_.notify_all();
    }

    // Waits until a record after position `from` matches; its position, or -1 on time-out.
    int WaitFor(std::function<bool(const Recorded&)> match, std::size_t from = 0,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> lock(lock_);
        int found = -1;
        // The predicate runs before the first sleep, so a record already there counts; each
        // wake-up scans again, index `from` included. `match` runs with lock_ held and must not
        // call Size or Records, which would lock it again.
        changed_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < records_.size(); ++i) {
                if (match(records_[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<Recorded> Records() const {
        std::lock_guard<std::mutex> guard(lock_);
        return records_;
    }
    // Taken before an action, the size serves as `from` in WaitFor, so that older records cannot
    // match.
    std::size_t Size() const {
        std::lock_guard<std::mutex> guard(lock_);
        return records_.size();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Recorded> records_;
};

}  // namespace qm::lnx::testing
