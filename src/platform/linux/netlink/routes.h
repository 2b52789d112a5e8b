// The kernel's choice of a route (policy rules and every routing table included), and a watch on
// the changes that can alter it: routes, routing rules and interfaces.
#pragma once

#include <string>

#include "platform/linux/common/unique_fd.h"
#include "platform/linux/netlink/netlink.h"

namespace qm::lnx {

// The interface a packet from this computer to `destination` leaves by, as the kernel would
// route it now: its index and name. Returns 0, ENETUNREACH when no route leads out of an
// interface (none at all, or an unreachable, prohibit, blackhole or local one), or another errno.
int RouteOut(const Ipv4Bytes& destination, int* index, std::string* interfaceName);

class RouteMonitor {
public:
    // Subscribes to IPv4 route and rule changes and to link changes. Returns 0 or errno.
    int Open();
    int Fd() const { return socket_.Get(); }
    // Reads what is pending without waiting. `changed` is set when anything arrived or events
    // were lost (the kernel's buffer overflowed), so the caller looks afresh. Returns 0 or errno.
    int Drain(bool* changed);

private:
    UniqueFd socket_;
};

}  // namespace qm::lnx
