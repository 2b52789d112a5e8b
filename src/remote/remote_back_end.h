// The window's back end on Linux without --simulate: every seam over the Quillmoor service on
// the system bus (the hosted network, sharing, the mode and neighbour-flush lines, the
// administrator question, clients' names), and the user's own system for the rest (the clock,
// the shell, the neighbour table, the policy file). The window then runs as the user who
// started it; the service does what needs root.
//
// The service may be missing, come later, or restart: the hosted network is unavailable while
// it is away, and a sentence saying how to start it goes to the messages.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/access_control.h"
#include "platform/client_links.h"
#include "platform/code_page.h"
#include "platform/command_runner.h"
#include "platform/hotspot_options.h"
#include "platform/linux/system/linux_system.h"
#include "platform/refusal_reasons.h"
#include "platform/resolver.h"
#include "platform/sharing_api.h"
#include "platform/system_api.h"
#include "platform/wlan_api.h"

namespace qm::remote {

struct RemoteBackEndOptions {
    // The service's configuration, whose line NC_ShowSharedAccessUI=0 forbids sharing.
    std::string policyFile = "/etc/quillmoor/quillmoord.conf";
    lnx::LinuxSystem::AdPrompt adPrompt;
    // How long the start waits for the service's first answer (it may be started by the bus).
    std::chrono::milliseconds firstAnswer{std::chrono::seconds(25)};
    // Runs command lines other than the program's four fixed ones; null: real processes.
    CommandRunner* processRunner = nullptr;
};

// What to tell the user when the service is not there.
inline constexpr const char* kServiceMissingText =
    "The Quillmoor service (quillmoord) is not running, so the hosted network is unavailable. "
    "Start it with \"systemctl start quillmoord\", or run \"sudo quillmoord\" in a terminal.";

class RemoteBackEnd {
public:
    virtual ~RemoteBackEnd() = default;

    virtual WlanApi& Wlan() = 0;
    // The devices kept off the hotspot (the service's Block, Unblock and BlockedDevices).
    virtual AccessControl& Access() = 0;
    virtual CodePage& AnsiCodePage() = 0;
    virtual SharingApi& Sharing() = 0;
    virtual CommandRunner& Commands() = 0;
    virtual Resolver& Names() = 0;
    virtual SystemApi& System() = 0;
    // The idle stop, security and band that the service keeps.
    virtual HotspotOptionsApi& HotspotOptionsService() = 0;

    // The pause of a client's address look-up: it ends early when the service has news of its
    // peers, so an address and a name the service learns reach the window at once.
    virtual std::function<void(std::chrono::milliseconds)> AddressPollingPause() = 0;

    // The clients as the service knows them (join times, signal, bytes); null: none.
    virtual ClientLinkSource* ClientLinks() { return nullptr; }
    // The service's words for the hosted network's last refused request; null: none.
    virtual RefusalReasons* Refusals() { return nullptr; }

    virtual bool ServicePresent() const = 0;
    // Lines for the user (the service's warnings, its comings and goings), in order, on any
    // thread. Lines from before a sink was set are handed to it at once.
    virtual void SetMessageSink(std::function<void(const std::string& line)> sink) = 0;
};

// Null, with a sentence in `error`, only when there is no system bus to connect to. A missing
// service is no error: the back end waits for it.
std::unique_ptr<RemoteBackEnd> ConnectRemoteBackEnd(RemoteBackEndOptions options,
                                                    std::string* error);

}  // namespace qm::remote
