// Wireless interfaces that can be an access point, as nl80211 (libnl-genl) reports them.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/hostapd/radio_choice.h"

namespace qm::lnx {

// The names of the wireless interfaces whose radio supports access-point mode, sorted.
// Without a wireless stack (no nl80211 family) the list is empty and the result 0; other
// failures give errno.
int ListApCapableInterfaces(std::vector<std::string>* names);

// What the radio under `interfaceName` can do: WPA3 (SAE and management frame protection),
// each band's 802.11n/ac/ax capabilities, and its channels with the regulatory domain's flags
// as they stand. ENODEV when nl80211 does not know the interface; other failures give errno.
int ReadRadioAbilities(const std::string& interfaceName, RadioAbilities* abilities);

// The system's regulatory domain ("DE", "00" for the world rules); empty with 0 when the
// kernel has none to report. Returns 0 or errno.
int ReadSystemCountry(std::string* alpha2);

}  // namespace qm::lnx
