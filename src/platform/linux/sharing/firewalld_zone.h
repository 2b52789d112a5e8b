// The hotspot interface in a firewalld zone that lets its clients' DHCP, DNS and forwarded
// traffic through, for as long as the private side is shared. The change goes through
// firewalld's own D-Bus API on the system bus and is a runtime one (firewalld's stored
// configuration is never touched). The zone the interface had is recorded in our run
// directory first, so that the next start puts it back after a crash.
#pragma once

#include <string>

namespace qm::lnx {

class FirewalldZone {
public:
    // `runDir`: ours, private; the record is `firewalld.zone` in it.
    explicit FirewalldZone(std::string runDir);

    // With firewalld on the system bus: moves `interfaceName` into "nm-shared" when firewalld
    // has that zone (clients get DHCP and DNS and may forward; other connections to this
    // computer are refused), else "trusted" (firewalld before 0.9). Trusted would open every
    // service of this computer to the clients; the input rules of our table keep them to DHCP
    // and DNS in either zone (firewalld makes zones only in its stored configuration, which we
    // never touch, so a zone of our own is not made). Returns the zone, or "" when firewalld does
    // not run or refused (logged).
    std::string Open(const std::string& interfaceName);

    // Puts back what Open (of this or a dead run) changed: the interface returns to the zone
    // it had, or leaves our zone when it had none. Left alone when it is no longer in our zone
    // (someone moved it meanwhile). Does nothing without a record.
    void Restore();

    std::string RecordPath() const { return runDir_ + "/firewalld.zone"; }

private:
    std::string runDir_;
};

}  // namespace qm::lnx
