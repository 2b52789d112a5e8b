// Who the hotspot serves, in nftables: a table of its own (family inet, so IPv6 as well) with
// the set of the allowed devices' MAC addresses. Its forward chain drops whatever the hotspot's
// interface receives from any other device, so a device waiting for approval has its address
// and DNS from this computer but reaches nothing beyond it; in the allow-list mode its input
// chain drops that too, so a device that gets past the radio (a driver that manages stations
// itself and ignores hostapd's accept list, or the wired test driver) gets no address either.
// The open mode has no table. It is apart from the sharing table, which is written whole
// whenever sharing changes: this one lives as long as the access point runs.
#pragma once

#include <string>
#include <vector>

#include "clients/mac_address.h"
#include "platform/access_control.h"
#include "util/hresult.h"

namespace qm::lnx {

struct AdmissionRules {
    std::string interfaceName;  // the hotspot's
    AccessMode mode = AccessMode::kOpen;
    std::vector<MacAddress> allowed;
};

// The admission table that goes with the sharing table `sharingTable` (a name that passes
// NftTableNameProblem): its first 26 characters and "_admit".
std::string AdmissionTableName(const std::string& sharingTable);

// The nft script that replaces table `inet <table>` by one for `rules`, or removes it for the
// open mode. "" when the table's or the interface's name is unsafe.
std::string BuildAdmissionRuleset(const std::string& table, const AdmissionRules& rules);

// Runs that script: ERROR_SUCCESS, ERROR_INVALID_PARAMETER (unsafe names), ERROR_FILE_NOT_FOUND
// (no nft), ERROR_ACCESS_DENIED, or ERROR_GEN_FAILURE with nft's words in the back end's log.
Win32Error ApplyAdmissionRules(const std::string& table, const AdmissionRules& rules);

}  // namespace qm::lnx
