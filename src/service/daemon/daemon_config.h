// quillmoord's configuration file: one "key = value" a line, "#" starts a comment line.
// Every value is checked here, before anything reaches hostapd, nft or the file system.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/hostapd/hostapd_config.h"

namespace qm::service {

struct DaemonConfig {
    // The hotspot's interface; empty: the first one nl80211 reports as able to be an access point.
    std::string interfaceName;
    lnx::HostapdDriver driver = lnx::HostapdDriver::kNl80211;
    std::string eapUserFile;  // the wired driver's EAP users (the test lab)
    // 1 to 13 on 2.4 GHz, 32 to 177 on 5 GHz: used while the hotspot runs on that band. 0: the
    // radio picks a channel the regulatory domain allows.
    int channel = 0;
    // The security and band until they are changed through the service (which then keeps its
    // own choice in the state directory).
    WifiSecurity security = WifiSecurity::kWpa2;
    WifiBand band = WifiBand::k24GHz;
    std::string country;  // ISO 3166 alpha-2 code for the regulatory domain; empty: the system's
    std::string runDir = "/run/quillmoor";
    std::string stateDir = "/var/lib/quillmoor";
    std::string nftTable = "quillmoor";
    // The file the values came from; it also carries the sharing policy line
    // (NC_ShowSharedAccessUI=0 hides sharing), which the window reads.
    std::string path;
};

// Reads the values of `text` (from the file `path`, named in messages) over the defaults in
// `config`. False with a sentence naming the file, the line and the problem in `error`.
bool ParseDaemonConfig(std::string_view text, const std::string& path, DaemonConfig* config,
                       std::string* error);

// Reads the file. A missing file is an error unless `mayBeMissing` (the default path): then the
// defaults stand.
bool LoadDaemonConfig(const std::string& path, bool mayBeMissing, DaemonConfig* config,
                      std::string* error);

}  // namespace qm::service
