// HostedNetworkService as the native model (HotspotModel): the same state, settings, radio and
// clients as its WlanApi face, read and changed without handles or buffers, and its events as
// values.
#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/hosted/hosted_network_service.h"

namespace qm::hosted {

using namespace wlan;

namespace {

ModelState StateForModel(WLAN_HOSTED_NETWORK_STATE state) {
    return state == wlan_hosted_network_active ? ModelState::kActive
           : state == wlan_hosted_network_idle ? ModelState::kIdle
                                               : ModelState::kUnavailable;
}

// What a radio's or the store's failure code stands for.
ModelResult ModelFailure(Win32Error code, const char* what) {
    // Success maps to an empty result, so callers can pass a code straight in without testing it
    // first; `what` appears only in the text for codes that have no case of their own.
    switch (code) {
        case ERROR_SUCCESS:
            return {};
        case ERROR_NOT_READY:
            return {ModelError::kRadioBlocked, "Wi-Fi is switched off."};
        case ERROR_NOT_SUPPORTED:
        case ERROR_NOT_FOUND:
            return {ModelError::kNoAdapter, "No Wi-Fi adapter can run the access point."};
        case ERROR_BAD_CONFIGURATION:
            return {ModelError::kRadioRefused,
                    "The regulatory domain or the radio does not allow the channel."};
        case ERROR_BUSY:
            return {ModelError::kRadioBusy, "Another program holds the Wi-Fi interface."};
        default:
            return {ModelError::kFailed, std::string(what) + " failed."};
    }
}

}  // namespace

// Serves state changes and departing peers alike. Three reasons fold into kRequested, so a
// listener cannot tell a stop by a user from a holder that dropped out; a reason without a case,
// such as peer_arrived, gives kNone.
ModelCause HostedNetworkService::CauseOf(WLAN_HOSTED_NETWORK_REASON reason) {
    switch (reason) {
        case wlan_hosted_network_reason_success:
        case wlan_hosted_network_reason_user_action:
        case wlan_hosted_network_reason_client_abort:
            return ModelCause::kRequested;
        case wlan_hosted_network_reason_miniport_stopped:
            return ModelCause::kRadioStopped;
        case wlan_hosted_network_reason_interface_unavailable:
            return ModelCause::kAdapterGone;
        case wlan_hosted_network_reason_properties_change:
            return ModelCause::kSettingsChanged;
        case wlan_hosted_network_reason_service_shutting_down:
            return ModelCause::kServiceStopped;
        case wlan_hosted_network_reason_unspecified:
        case wlan_hosted_network_reason_ap_start_failed:
            return ModelCause::kFailed;
        case wlan_hosted_network_reason_peer_departed:
            return ModelCause::kPeerLeft;
        case wlan_hosted_network_reason_peer_timeout:
            return ModelCause::kPeerTimedOut;
        default:
            return ModelCause::kNone;
    }
}

// Needs lock_ held. Without a listener the event is dropped, not kept for a later one; otherwise
// Wake gets the notification thread out of its wait so that DeliverEventsLocked runs.
void HostedNetworkService::NoteLocked(const ModelEvent& event) {
    if (listener_) {
        events_.push_back(event);
        radio_->Wake();
    }
}

// Entered and left with lock_ held. The listener itself runs unlocked, so it may call back into
// the service, and the outer loop picks up events noted in the meantime.
void HostedNetworkService::DeliverEventsLocked(std::unique_lock<std::mutex>& lock) {
    while (!events_.empty() && listener_) {
        std::vector<ModelEvent> events;
        events.swap(events_);
        // The whole batch goes to this copy, even if the listener calls Listen between two events.
        const std::function<void(const ModelEvent&)> listener = listener_;
        deliveringEvents_ = true;
        lock.unlock();
        for (const ModelEvent& e : events) {
            listener(e);
        }
        lock.lock();
        deliveringEvents_ = false;
        eventsDelivered_.notify_all();
    }
}

// Fills only what the state makes meaningful: name and limit once configured; BSSID, frequency and
// peers while active. One hold of lock_ covers all fields, so they belong to the same moment.
ModelStatus HostedNetworkService::Status() const {
    std::lock_guard<std::mutex> guard(lock_);
    ModelStatus s;
    s.state = StateForModel(state_);
    s.configured = settings_.configured;
    if (settings_.configured) {
        s.name = settings_.ssid;
        s.maxPeers = settings_.maxPeers;
    }
    s.maxPeersLimit = radio_->MaxPeers();
    s.allowed = settings_.modeAllowed;
    if (state_ == wlan_hosted_network_active) {
        const RadioStatus radio = radio_->Status();
        s.bssid = radio.bssid;
        s.frequencyKhz = radio.frequency;
        s.peers = peers_;
    }
    s.blocked = settings_.blocked;
    return s;
}

void HostedNetworkService::Listen(std::function<void(const ModelEvent&)> listener) {
    std::unique_lock<std::mutex> lock(lock_);
    // The listener that is replaced is not called any more once this returns.
    if (std::this_thread::get_id() != thread_.get_id()) {
        // Skipped on the notification thread: a listener that calls Listen would wait here for its
        // own return.
        eventsDelivered_.wait(lock, [this] { return !deliveringEvents_; });
    }
    listener_ = std::move(listener);
    // Events still queued are discarded when listening ends; a replacement listener receives them
    // instead.
    if (!listener_) {
        events_.clear();
    }
}

// Does nothing once settings exist. The defaults go into a copy that keeps the device lists and
// the allowed flag, so a failed random source or store leaves settings_ as it was.
ModelResult HostedNetworkService::MakeFirstSettings() {
    std::lock_guard<std::mutex> guard(lock_);
    if (settings_.configured) {
        return {};
    }
    StoredSettings fresh = settings_;
    if (!MakeDefaultsLocked(&fresh)) {
        return {ModelError::kFailed, "The system's random source gave no first name and key."};
    }
    return ModelFailure(CommitLocked(fresh), "Storing the first settings");
}

ModelResult HostedNetworkService::Configure(std::optional<std::string> name,
                                            std::optional<std::uint32_t> maxPeers,
                                            std::optional<bool> allowed) {
    std::lock_guard<std::mutex> guard(lock_);
    if (name && (name->empty() || name->size() > DOT11_SSID_MAX_LENGTH ||
                 name->find('\0') != std::string::npos)) {
        return {ModelError::kInvalidArgument, "The name must be 1 to 32 bytes, no NUL byte."};
    }
    if (maxPeers && (*maxPeers == 0 || *maxPeers > radio_->MaxPeers())) {
        return {ModelError::kInvalidArgument,
                "The client limit must be 1 to " + std::to_string(radio_->MaxPeers()) + "."};
    }
    StoredSettings next = settings_;
    // The first name or limit brings a whole set of defaults, key included; a call that gives only
    // `allowed` leaves the service unconfigured.
    if ((name || maxPeers) && !next.configured && !MakeDefaultsLocked(&next)) {
        return {ModelError::kFailed, "The system's random source gave no first key."};
    }
    if (name) {
        next.ssid = *name;
    }
    if (maxPeers) {
        next.maxPeers = *maxPeers;
    }
    if (allowed) {
        next.modeAllowed = *allowed;
    }
    // Compared before the commit, since CommitLocked overwrites settings_.
    const bool settingsChanged = next.ssid != settings_.ssid || next.maxPeers != settings_.maxPeers;
    const bool allowedChanged = next.modeAllowed != settings_.modeAllowed;
    if (next == settings_) {
        return {};
    }
    if (const Win32Error rc = CommitLocked(next); rc != ERROR_SUCCESS) {
        return ModelFailure(rc, "Storing the settings");
    }
    // New settings take effect on the next start: an active hotspot goes idle.
    if (settingsChanged) {
        EndActiveLocked(wlan_hosted_network_reason_properties_change);
    }
    // When both kinds changed on an active hotspot, the call above has already moved the state
    // under its own cause, and this one finds nothing left to move.
    if (allowedChanged) {
        RecomputeLocked(wlan_hosted_network_reason_user_action);
    }
    return {};
}

// An empty key removes the stored secondary key. Unlike Configure, this leaves an active hotspot
// running; the radio is handed the settings when it starts.
ModelResult HostedNetworkService::SetKey(const ModelKey& key) {
    std::lock_guard<std::mutex> guard(lock_);
    StoredSettings next = settings_;
    if (key.bytes.empty()) {
        next.secondaryKey = SecondaryKey{};
    } else if (!IsValidKey(key.bytes.data(), static_cast<std::uint32_t>(key.bytes.size()),
                           key.isPassphrase)) {
        return {ModelError::kInvalidArgument,
                "A key is a passphrase of 8 to 63 printable ASCII characters or 32 bytes."};
    } else {
        next.secondaryKey = {true, key.bytes, key.isPassphrase, key.persistent};
    }
    return ModelFailure(CommitLocked(next), "Storing the key");
}

// Gives the secondary key only; the generated primary key is not returned here.
ModelKey HostedNetworkService::Key() const {
    std::lock_guard<std::mutex> guard(lock_);
    const SecondaryKey& key = settings_.secondaryKey;
    if (!key.present) {
        return {};
    }
    return {key.bytes, key.isPassPhrase, key.persistent};
}

// Needs lock_ held. Looks at the unavailable state before StartLocked does, because
// ERROR_INVALID_STATE could not say whether permission or the adapter is lacking.
ModelResult HostedNetworkService::StartForModelLocked() {
    if (state_ == wlan_hosted_network_unavailable) {
        return settings_.modeAllowed ? ModelResult{ModelError::kNoAdapter,
                                                   "No Wi-Fi adapter can run the access point."}
                                     : ModelResult{ModelError::kNotAllowed,
                                                   "The hotspot is not allowed; allow it first."};
    }
    return ModelFailure(StartLocked(wlan_hosted_network_reason_success), "Starting the hotspot");
}

// Starts first and counts afterwards, so a failed start leaves no hold behind. Holds add up per
// holder: two calls need two Release calls.
ModelResult HostedNetworkService::Hold(const std::string& holder) {
    std::lock_guard<std::mutex> guard(lock_);
    if (ModelResult r = StartForModelLocked(); !r.Ok()) {
        return r;
    }
    ++holders_[holder];
    return {};
}

ModelResult HostedNetworkService::Release(const std::string& holder) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = holders_.find(holder);
    if (it == holders_.end()) {
        return {ModelError::kNotFound, "This connection holds no start of the hotspot."};
    }
    // The entry must go at zero, because RecomputeLocked asks only whether holders_ is empty. With
    // a count of 2, the first Release leaves 1 and the hotspot runs on.
    if (--it->second == 0) {
        holders_.erase(it);
    }
    RecomputeLocked(wlan_hosted_network_reason_user_action);
    return {};
}

// Gives up all holds of the holder at once, whatever their count; an unknown holder changes
// nothing.
void HostedNetworkService::Drop(const std::string& holder) {
    std::lock_guard<std::mutex> guard(lock_);
    if (holders_.erase(holder) != 0) {
        RecomputeLocked(wlan_hosted_network_reason_client_abort);
    }
}

unsigned HostedNetworkService::Holds(const std::string& holder) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = holders_.find(holder);
    return it == holders_.end() ? 0 : it->second;
}

ModelResult HostedNetworkService::StartToStay() {
    std::lock_guard<std::mutex> guard(lock_);
    if (ModelResult r = StartForModelLocked(); !r.Ok()) {
        return r;
    }
    // Tied to no holder: the hotspot now outlasts the last Release or Drop, until something else
    // ends the active state.
    forceStarted_ = true;
    return {};
}

// Ends holds, a forced start and API uses together; when the hotspot is not active it changes
// nothing and still succeeds.
ModelResult HostedNetworkService::StopAll() {
    std::lock_guard<std::mutex> guard(lock_);
    EndActiveLocked(wlan_hosted_network_reason_user_action);
    return {};
}

// Takes no lock here, because BlockDevice locks lock_ itself and one thread must not lock a
// std::mutex twice.
ModelResult HostedNetworkService::Block(const MacAddress& mac) {
    const Win32Error rc = BlockDevice(mac);
    return rc == ERROR_SUCCESS ? ModelResult{} : ModelFailure(rc, "Blocking the device");
}

ModelResult HostedNetworkService::Unblock(const MacAddress& mac) {
    const Win32Error rc = UnblockDevice(mac);
    // Answered here, since ModelFailure would turn ERROR_NOT_FOUND into a missing adapter.
    if (rc == ERROR_NOT_FOUND) {
        return {ModelError::kNotFound, MacColonText(mac) + " is not blocked."};
    }
    return rc == ERROR_SUCCESS ? ModelResult{} : ModelFailure(rc, "Unblocking the device");
}

}  // namespace qm::hosted
