// The operating system's own back end on Windows: the WLAN service, the sharing objects, the
// ANSI code page, the registry and shell, real processes and the Windows Sockets resolver.
// Where the hosted network is unavailable on every adapter (most Wi-Fi drivers of Windows 10
// and 11), Windows' Mobile Hotspot takes its place behind the same WLAN seam: a hosted-network
// service over the tethering manager, with the connections it can share as the sharing records
// (the tethering manager shares by itself, so Internet Connection Sharing is not used there).
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/back_end.h"
#include "platform/hosted/hosted_network_service.h"
#include "platform/process_command_runner.h"
#include "platform/random_source.h"
#include "platform/sim/sharing/sim_sharing.h"
#include "platform/tethering/tethering_names.h"
#include "platform/tethering/tethering_radio.h"
#include "platform/win/code_page/win_code_page.h"
#include "platform/win/resolver/win_resolver.h"
#include "platform/win/sharing/win_sharing_api.h"
#include "platform/win/system/win_system.h"
#include "platform/win/tethering/winrt_tethering.h"
#include "platform/win/wlan/win_wlan_api.h"
#include "util/text.h"

namespace {

// The Mobile Hotspot's side of the sharing, as the status and the sharing records name it.
constexpr qm::Guid kMobileHotspotAdapter{
    0x9E7E7E11, 0x0B5C, 0x4D1E, {0x8A, 0x1F, 0x4D, 0x6F, 0x62, 0x69, 0x6C, 0x65}};

std::u16string HexCode(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(hr));
    return qm::Utf8ToUtf16(text);
}

// Whether the hosted network can run on an adapter of this PC now.
bool HostedNetworkAvailable(WlanApi& wlan) {
    std::uint32_t version = 0;
    wlan::HANDLE handle = nullptr;
    if (wlan.OpenHandle(wlan::kClientVersion, &version, &handle) != ERROR_SUCCESS) {
        return false;
    }
    wlan::WLAN_HOSTED_NETWORK_STATUS* status = nullptr;
    const bool available = wlan.HostedNetworkQueryStatus(handle, &status) == ERROR_SUCCESS &&
                           status != nullptr &&
                           status->HostedNetworkState != wlan::wlan_hosted_network_unavailable;
    wlan.FreeMemory(status);
    wlan.CloseHandle(handle);
    return available;
}

// The hosted network on Windows' Mobile Hotspot, and its sharing records.
class MobileHotspot {
public:
    // The clients' names come from the tethering manager first, then from `resolver`.
    MobileHotspot(RandomSource& random, Resolver& resolver)
        : random_(random), tethering_(combase_.Functions()), names_(&resolver) {}

    // S_OK once the tethering manager answers; the reason otherwise.
    HRESULT Open() {
        if (FAILED(combase_.Result())) {
            return combase_.Result();
        }
        HRESULT hr = tethering_.Open();
        std::vector<qm::tethering::Profile> profiles;
        qm::Guid internet;
        if (SUCCEEDED(hr)) {
            hr = tethering_.ListProfiles(&profiles, &internet);
        }
        if (FAILED(hr)) {
            return hr;
        }
        for (const qm::tethering::Profile& profile : profiles) {
            sharing_.AddConnection({profile.adapterId, profile.name, std::nullopt, netcon::NCM_LAN,
                                    netcon::NCS_CONNECTED, netcon::NCCF_ALL_USERS});
        }
        sharing_.AddConnection(SimSharing::HostedNetworkAdapter(kMobileHotspotAdapter));

        qm::tethering::TetheringRadio::Options options;
        options.chosenProfile = [this] { return sharing_.SharingState().publicConnection; };
        options.interfaceGuid = kMobileHotspotAdapter;
        options.adapterId = kMobileHotspotAdapter;
        options.names = &names_;
        qm::hosted::HostedNetworkService::Parts parts;
        parts.radio = std::make_unique<qm::tethering::TetheringRadio>(tethering_, options);
        parts.store = std::make_unique<qm::hosted::MemorySettingsStore>(
            WindowsSettings(profiles.empty() ? internet : profiles.front().adapterId, internet));
        parts.random = &random_;
        service_.emplace(std::move(parts), qm::hosted::HostedNetworkService::Options{"Hotspot", 0});
        return S_OK;
    }

    WlanApi& Wlan() { return *service_; }
    SharingApi& Sharing() { return sharing_; }
    Resolver& Names() { return names_; }

private:
    // The name and key Windows keeps for its hotspot, so that the window shows them; unset
    // (the service makes new ones) where they cannot be read.
    qm::hosted::StoredSettings WindowsSettings(const qm::Guid& first, const qm::Guid& internet) {
        qm::hosted::StoredSettings settings;
        qm::tethering::AccessPoint current;
        const qm::Guid& profile = internet != qm::Guid{} ? internet : first;
        if (profile == qm::Guid{} || FAILED(tethering_.CurrentAccessPoint(profile, &current)) ||
            current.ssid.empty() || current.ssid.size() > DOT11_SSID_MAX_LENGTH) {
            return settings;
        }
        settings.configured = true;
        settings.ssid = current.ssid;
        settings.maxPeers = tethering_.MaxClients();
        if (!current.passphrase.empty()) {
            settings.secondaryKey.present = true;
            settings.secondaryKey.bytes.assign(current.passphrase.begin(),
                                               current.passphrase.end());
            settings.secondaryKey.bytes.push_back(0);
            settings.secondaryKey.isPassPhrase = true;
            settings.secondaryKey.persistent = true;
        }
        return settings;
    }

    RandomSource& random_;
    winrt_abi::Combase combase_;
    WinRtTethering tethering_;  // before the service, which stops its hotspot when it goes
    SimSharing sharing_;
    qm::tethering::TetheringNames names_;
    std::optional<qm::hosted::HostedNetworkService> service_;
};

class WindowsBackEnd : public BackEnd {
public:
    explicit WindowsBackEnd(AdPromptFunction adPrompt) {
        if (adPrompt) {
            system_.SetAdPrompt(std::move(adPrompt));
        }
        ChoosePath();
    }

    WindowServices Services() override {
        WindowServices services;
        services.wlan = mobileHotspot_ ? &mobileHotspot_->Wlan() : static_cast<WlanApi*>(&wlan_);
        services.codePage = &codePage_;
        services.sharing =
            mobileHotspot_ ? &mobileHotspot_->Sharing() : static_cast<SharingApi*>(&sharing_);
        services.system = &system_;
        services.runner = &runner_;
        services.resolver =
            mobileHotspot_ ? &mobileHotspot_->Names() : static_cast<Resolver*>(&resolver_);
        services.random = &random_;
        return services;
    }

    WindowOptions Options() override { return WindowOptions{}; }

    // The path in use, said once at start-up.
    void SetMessageSink(std::function<void(std::u16string_view line)> sink) override {
        if (sink) {
            for (const std::u16string& line : lines_) {
                sink(line);
            }
        }
    }

private:
    void ChoosePath() {
        if (HostedNetworkAvailable(wlan_)) {
            lines_.push_back(u"Using the hosted network of the Wi-Fi adapter.");
            return;
        }
        auto hotspot = std::make_unique<MobileHotspot>(random_, resolver_);
        const HRESULT hr = hotspot->Open();
        if (SUCCEEDED(hr)) {
            mobileHotspot_ = std::move(hotspot);
            lines_.push_back(
                u"The hosted network is not available on any adapter: using Windows' Mobile "
                u"Hotspot instead.");
            return;
        }
        lines_.push_back(u"Windows' Mobile Hotspot is not available (Error code " + HexCode(hr) +
                         u"): using the hosted network.");
    }

    WinWlanApi wlan_;
    WinCodePage codePage_;
    WinSharingApi sharing_;
    WinSystem system_;
    ProcessCommandRunner runner_;
    WinResolver resolver_;
    SystemRandomSource random_;
    std::unique_ptr<MobileHotspot> mobileHotspot_;  // after what it uses
    std::vector<std::u16string> lines_;
};

}  // namespace

// Windows itself tells the window what it lacks (no hosted network, no sharing, no rights):
// the window reports it and stays open, so this never fails.
std::unique_ptr<BackEnd> MakeSystemBackEnd(AdPromptFunction adPrompt, std::string* /*error*/) {
    return std::make_unique<WindowsBackEnd>(std::move(adPrompt));
}
