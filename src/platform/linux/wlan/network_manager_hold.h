// The hotspot interface taken from NetworkManager while hostapd runs on it, and given back
// afterwards. NetworkManager is asked through its D-Bus API on the system bus: the device's
// writable `Managed` property, a runtime change that NetworkManager's configuration files never
// see. What was taken is recorded in our state directory before the change, so a start after a
// crashed run gives the interface back first.
#pragma once

#include <string>

namespace qm::lnx {

class NetworkManagerHold {
public:
    // `stateDir`: ours, private; the record is `networkmanager.taken` in it.
    explicit NetworkManagerHold(std::string stateDir);

    // When NetworkManager runs and manages `interfaceName`: records it, then makes it
    // unmanaged. True when the interface was taken now. An interface NetworkManager does not
    // know or leaves unmanaged is left alone; without NetworkManager nothing happens and
    // nothing is said. A refusal is logged and leaves no record.
    bool Take(const std::string& interfaceName);

    // Gives back what Take (of this run or of a dead one) took: the interface is managed
    // again. Without a record nothing happens. The record stays only when NetworkManager runs
    // but refused, so a later call tries again.
    void GiveBack();

    std::string RecordPath() const { return stateDir_ + "/networkmanager.taken"; }

private:
    std::string stateDir_;
};

}  // namespace qm::lnx
