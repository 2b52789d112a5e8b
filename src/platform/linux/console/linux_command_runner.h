// The program's four fixed console lines carried out on Linux without console tools:
//   "netsh wlan set hostednetwork mode=allow|disallow"  sets the hosted network's mode flag;
//   "netsh interface ip delete arpcache"                 flushes the hotspot interface's
//                                                        neighbours (only those);
//   "arp -a"                                             prints the kernel's neighbour table
//                                                        in the Windows layout.
// Any other line goes to the real process runner given at construction.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/linux/console/arp_table.h"

namespace qm::lnx {

class LinuxCommandRunner final : public CommandRunner {
public:
    struct Services {
        // Stores the hosted network's mode flag; returns false when it cannot be stored.
        std::function<bool(bool allowed)> setModeAllowed;
        // The hotspot interface's name ("" when there is none).
        std::function<std::string()> hotspotInterface;
        // Runs every other line as a real process; may be null (such lines then fail).
        CommandRunner* processRunner = nullptr;
        // Forgets the hotspot interface's neighbours; empty: done here through netlink (which
        // needs CAP_NET_ADMIN). False when it could not be done.
        std::function<bool()> flushNeighbours;
        // "arp -a" lists the hotspot interface alone (its neighbours are the clients).
        bool arpOfHotspotOnly = false;
        // Addresses the hotspot's clients were given (by the DHCP server), listed with the
        // hotspot interface's neighbours: a client that has not spoken since the table was
        // flushed is there too. May be empty.
        std::function<std::vector<KnownAddress>()> knownAddresses;
    };

    explicit LinuxCommandRunner(Services services) : services_(std::move(services)) {}

    bool RunCommand(std::u16string_view commandLine, std::string* output) override;

private:
    Services services_;
};

}  // namespace qm::lnx
