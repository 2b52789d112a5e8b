// The services quillmoord stands on: the simulated PC (--simulate) or the Linux back end
// (hostapd, dnsmasq, nftables). The daemon is an adapter from D-Bus to these seams. Made, used
// and destroyed on the worker thread.
#pragma once

#include <memory>
#include <string>

#include "platform/command_runner.h"
#include "platform/linux/common/log.h"
#include "platform/resolver.h"
#include "platform/sharing_api.h"
#include "platform/wlan_api.h"
#include "service/daemon/daemon_config.h"

namespace qm::service {

class ServiceBackEnd {
public:
    virtual ~ServiceBackEnd() = default;

    virtual WlanApi& Wlan() = 0;
    virtual SharingApi& Sharing() = 0;
    // Runs the fixed console lines ("arp -a", the neighbour flush).
    virtual CommandRunner& Commands() = 0;
    virtual Resolver& Names() = 0;
    // The hotspot's network interface ("" when there is none).
    virtual std::string HotspotInterface() = 0;
};

// The simulated PC, with clients that join a few seconds after a start. Never fails.
std::unique_ptr<ServiceBackEnd> MakeSimulatedBackEnd();

// The Linux back end. Takes the run directory's lock and removes what a dead run left; null
// with a sentence in `error` when it cannot (another instance, no rights). `log` receives the
// back end's warnings, from any thread.
std::unique_ptr<ServiceBackEnd> MakeLinuxBackEnd(const DaemonConfig& config,
                                                 lnx::BackEndLogSink log, std::string* error);

}  // namespace qm::service
