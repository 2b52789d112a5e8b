// The hosted-network service's radio on Windows' Mobile Hotspot: a start configures the
// tethering manager's access point with the service's name and key and starts it on the
// connection the window chose to share (or the one that reaches the Internet); the service's
// thread polls the manager's client list and operational state, and starts the hotspot again
// on another connection when the window's choice changes while it runs. Portable: the manager
// is the Tethering seam.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <vector>

#include "platform/hosted/radio.h"
#include "platform/tethering/tethering.h"
#include "platform/tethering/tethering_names.h"

namespace qm::tethering {

class TetheringRadio final : public qm::hosted::Radio {
public:
    struct Options {
        // The connection the window shares now, if it chose one.
        std::function<std::optional<qm::Guid>()> chosenProfile;
        qm::Guid interfaceGuid;  // the Wi-Fi adapter that notifications name
        qm::Guid adapterId;  // the hotspot's side, as the status and the sharing records show it
        std::chrono::milliseconds pollInterval{2000};
        // Not owned, may be null: told the clients' names at every read of the list.
        TetheringNames* names = nullptr;
    };

    // `tethering` outlives the radio.
    TetheringRadio(Tethering& tethering, Options options);

    // The passphrase a start hands over: the secondary key while it is a passphrase (without
    // its NUL), else the service's primary key.
    static std::string Passphrase(const qm::hosted::StoredSettings& settings);

    // --- Radio ---
    bool Present() override { return true; }
    std::uint32_t MaxPeers() const override { return maxPeers_; }
    qm::Guid InterfaceGuid() override { return options_.interfaceGuid; }
    qm::hosted::RadioStatus Status() override;
    Win32Error Start(const qm::hosted::StoredSettings& settings,
                     std::vector<MacAddress>* peers) override;
    void Stop() override;
    // The tethering manager keeps no list of devices it turns away.
    Win32Error DenyStation(const MacAddress& /*mac*/) override { return ERROR_NOT_SUPPORTED; }
    Win32Error AllowStation(const MacAddress& /*mac*/) override { return ERROR_NOT_SUPPORTED; }
    void Wait(std::unique_lock<std::mutex>& lock) override;
    void Wake() override { wake_.notify_one(); }
    // Under the service's lock (HostedNetworkService::Report): the thread polls the manager now
    // instead of at the end of its pause.
    void RequestPoll() {
        pollRequested_ = true;
        wake_.notify_one();
    }
    void HandleEvents(qm::hosted::RadioEvents& events) override;

private:
    // The connection a start uses now; none when there is nothing to share.
    std::optional<qm::Guid> ProfileToShare();
    Win32Error StartOn(const qm::Guid& profile, std::vector<MacAddress>* peers);
    std::vector<MacAddress> ReadClients();

    Tethering& tethering_;
    const Options options_;
    const std::uint32_t maxPeers_;
    std::condition_variable wake_;
    // The rest only under the service's lock.
    bool pollRequested_ = false;
    bool running_ = false;
    qm::Guid runningProfile_;
    AccessPoint accessPoint_;
    std::vector<MacAddress> clients_;
};

}  // namespace qm::tethering
