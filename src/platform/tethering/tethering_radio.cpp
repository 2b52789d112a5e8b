#include "platform/tethering/tethering_radio.h"

#include <algorithm>
#include <cstring>

#include "util/debug_output.h"

namespace qm::tethering {

namespace {

bool Contains(const std::vector<MacAddress>& list, const MacAddress& mac) {
    return std::find(list.begin(), list.end(), mac) != list.end();
}

// A failed HRESULT passes through the service's Win32 result unchanged (the conversion back
// leaves negative values alone), so the window shows the manager's own code.
Win32Error ToResult(HRESULT hr) {
    return static_cast<Win32Error>(hr);
}

}  // namespace

TetheringRadio::TetheringRadio(Tethering& tethering, Options options)
    : tethering_(tethering), options_(std::move(options)), maxPeers_(tethering.MaxClients()) {}

std::string TetheringRadio::Passphrase(const qm::hosted::StoredSettings& settings) {
    const auto& key = settings.secondaryKey;
    if (key.present && key.isPassPhrase && !key.bytes.empty()) {
        const auto end = std::find(key.bytes.begin(), key.bytes.end(), std::uint8_t{0});
        return std::string(key.bytes.begin(), end);
    }
    return settings.primaryKey;
}

qm::hosted::RadioStatus TetheringRadio::Status() {
    return {options_.adapterId, MacAddress{}, 0};
}

std::optional<qm::Guid> TetheringRadio::ProfileToShare() {
    if (options_.chosenProfile) {
        if (const std::optional<qm::Guid> chosen = options_.chosenProfile()) {
            return chosen;
        }
    }
    std::vector<Profile> profiles;
    qm::Guid internet;
    if (FAILED(tethering_.ListProfiles(&profiles, &internet)) || internet == qm::Guid{}) {
        return std::nullopt;
    }
    return internet;
}

Win32Error TetheringRadio::Start(const qm::hosted::StoredSettings& settings,
                                 std::vector<MacAddress>* peers) {
    accessPoint_ = AccessPoint{settings.ssid, Passphrase(settings)};
    const std::optional<qm::Guid> profile = ProfileToShare();
    if (!profile) {
        qm::OutputDebugText(u"Mobile Hotspot: no connection to share.\n");
        return ERROR_NOT_FOUND;
    }
    return StartOn(*profile, peers);
}

Win32Error TetheringRadio::StartOn(const qm::Guid& profile, std::vector<MacAddress>* peers) {
    std::u16string why;
    const HRESULT hr = tethering_.Start(profile, accessPoint_, &why);
    if (FAILED(hr)) {
        if (!why.empty()) {
            qm::OutputDebugText(u"Mobile Hotspot: " + why + u"\n");
        }
        tethering_.Stop();  // nothing is left half-started
        return ToResult(hr);
    }
    running_ = true;
    runningProfile_ = profile;
    clients_ = ReadClients();
    *peers = clients_;
    return ERROR_SUCCESS;
}

void TetheringRadio::Stop() {
    if (running_) {
        tethering_.Stop();
    }
    running_ = false;
    clients_.clear();
}

void TetheringRadio::Wait(std::unique_lock<std::mutex>& lock) {
    // The manager reports nothing by itself: the thread looks again after a while.
    // A request made under the lock before the wait is not lost; Wake ends the wait too.
    if (!pollRequested_) {
        wake_.wait_for(lock, options_.pollInterval);
    }
    pollRequested_ = false;
}

std::vector<MacAddress> TetheringRadio::ReadClients() {
    std::vector<Client> clients;
    std::vector<MacAddress> macs;
    if (FAILED(tethering_.Clients(&clients))) {
        return clients_;  // nothing new learnt: the list stays as it was
    }
    if (options_.names != nullptr) {
        options_.names->Update(clients);
    }
    for (const Client& client : clients) {
        if (!Contains(macs, client.mac)) {
            macs.push_back(client.mac);
        }
    }
    return macs;
}

void TetheringRadio::HandleEvents(qm::hosted::RadioEvents& events) {
    if (!running_) {
        return;
    }
    OperationalState state = OperationalState::kUnknown;
    if (SUCCEEDED(tethering_.State(&state)) && state == OperationalState::kOff) {
        // Turned off outside the program (Windows' settings, or the manager's idle timeout).
        running_ = false;
        clients_.clear();
        events.NetworkStopped(wlan::wlan_hosted_network_reason_user_action);
        return;
    }
    // Only a choice of the window's moves the hotspot: while sharing is being switched off (a
    // stop under way) there is none, and nothing restarts.
    const std::optional<qm::Guid> wanted =
        options_.chosenProfile ? options_.chosenProfile() : std::nullopt;
    if (wanted && *wanted != runningProfile_) {
        // The window shares another connection now: the manager is made for one, so the hotspot
        // starts again on the new one; its clients join again.
        for (const MacAddress& mac : clients_) {
            events.PeerLeft(mac, wlan::wlan_hosted_network_reason_properties_change);
        }
        clients_.clear();
        tethering_.Stop();
        running_ = false;
        std::vector<MacAddress> peers;
        if (StartOn(*wanted, &peers) != ERROR_SUCCESS) {
            events.NetworkStopped(wlan::wlan_hosted_network_reason_ap_start_failed);
            return;
        }
        clients_.clear();  // reported below as joins
    }
    const std::vector<MacAddress> now = ReadClients();
    for (const MacAddress& mac : clients_) {
        if (!Contains(now, mac)) {
            events.PeerLeft(mac, wlan::wlan_hosted_network_reason_peer_departed);
        }
    }
    for (const MacAddress& mac : now) {
        if (!Contains(clients_, mac)) {
            events.PeerJoined(mac);
        }
    }
    clients_ = now;
}

}  // namespace qm::tethering
