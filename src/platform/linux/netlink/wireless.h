// Wireless interfaces that can be an access point, as nl80211 (libnl-genl) reports them.
#pragma once

#include <string>
#include <vector>

namespace qm::lnx {

// The names of the wireless interfaces whose radio supports access-point mode, sorted.
// Without a wireless stack (no nl80211 family) the list is empty and the result 0; other
// failures give errno.
int ListApCapableInterfaces(std::vector<std::string>* names);

}  // namespace qm::lnx
