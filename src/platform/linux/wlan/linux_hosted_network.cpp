/*
 * Builds the Linux hosted network by filling the shared service's parts: a hostapd radio, a file
 * store for the settings, a log hook and a random source. The service owns the radio, and the
 * class keeps a typed reference to it for its own questions. Those go through WithLock, so they do
 * not overlap other work done under the same lock.
 */
#include "platform/linux/wlan/linux_hosted_network.h"

#include <unistd.h>

#include <memory>

#include "platform/linux/common/log.h"
#include "platform/linux/wlan/settings_file_store.h"
#include "platform/random_source.h"

namespace qm::lnx {

namespace {

std::string MachineName() {
    char name[256] = {};
    // The size passed leaves the array's last zero untouched, so the name is terminated even if it
    // was cut.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "QUILLMOOR";
    }
    std::string out(name);
    // Keeps the part before the first dot: "attic.lan" becomes "attic". Without a dot, find gives
    // npos and substr keeps the whole name.
    out = out.substr(0, out.find('.'));
    return out;
}

// Reports buffers given back that the service never handed out; they are left alone.
class ForeignFreeLog final : public qm::hosted::CallHooks {
public:
    void ForeignFree(void* /*memory*/) override {
        BackEndLog("a buffer that this service did not hand out was given back; ignored");
    }
};

ForeignFreeLog g_foreignFreeLog;
// The kernel's random source (getrandom) for the first network name and key.
SystemRandomSource g_systemRandom;

qm::hosted::HostedNetworkService::Parts PartsOf(const HostedNetworkOptions& options) {
    qm::hosted::HostedNetworkService::Parts parts;
    HostapdRadioOptions radio;
    radio.runDir = options.runDir;
    radio.interfaceName = options.interfaceName;
    radio.driver = options.driver;
    radio.eapUserFile = options.eapUserFile;
    radio.channel = options.channel;
    radio.country = options.country;
    radio.air = options.air;
    radio.stateDir = options.stateDir;
    radio.sysRoot = options.sysRoot;
    radio.procRoot = options.procRoot;
    radio.regulatoryDb = options.regulatoryDb;
    radio.rfkillEvents = options.rfkillEvents;
    radio.admissionTable = options.admissionTable;
    parts.radio = std::make_unique<HostapdRadio>(std::move(radio));
    parts.store = std::make_unique<SettingsFileStore>(options.stateDir);
    parts.hooks = &g_foreignFreeLog;
    parts.random = &g_systemRandom;
    return parts;
}

}  // namespace

// The base is built before radio_, so PluggedRadio() already has its radio here. The static_cast
// holds only because PartsOf plugs in a HostapdRadio; another type there would make it undefined
// behaviour.
LinuxHostedNetwork::LinuxHostedNetwork(HostedNetworkOptions options)
    : HostedNetworkService(PartsOf(options),
                           {options.hostName.empty() ? MachineName() : options.hostName, 0}),
      radio_(static_cast<HostapdRadio&>(PluggedRadio())) {}

LinuxHostedNetwork::~LinuxHostedNetwork() = default;

bool LinuxHostedNetwork::SetModeAllowed(bool allowed) {
    // The qualified name picks the service's method; without it this function would call itself.
    return HostedNetworkService::SetModeAllowed(allowed) == ERROR_SUCCESS;
}

std::string LinuxHostedNetwork::HotspotInterface() const {
    return WithLock([this] { return radio_.InterfaceName(); });
}

std::vector<StationData> LinuxHostedNetwork::Stations() const {
    std::string socketPath;
    std::string localDir;
    // Both paths are copied under one lock, so they match each other. The lock is released before
    // hostapd is asked, so a slow answer does not hold up other callers.
    WithLock([&] {
        socketPath = radio_.ControlSocket();
        localDir = radio_.ControlDir();
    });
    HostapdControl control;
    if (socketPath.empty() || control.Open(socketPath, localDir) != 0) {
        return {};
    }
    return ReadStations(control, std::chrono::seconds(1));
}

std::string LinuxHostedNetwork::CheckAir(AirChoice::Value air) {
    return WithLock([this, air] { return radio_.CheckAir(air); });
}

HotspotAir LinuxHostedNetwork::AirInUse() {
    return WithLock([this] { return radio_.Air(); });
}

pid_t LinuxHostedNetwork::HostapdPid() const {
    return WithLock([this] { return radio_.HostapdPid(); });
}

}  // namespace qm::lnx
