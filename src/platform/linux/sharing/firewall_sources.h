// Reading other firewalls' rules into the model of firewall_model.h: nftables' JSON listing
// (every ip and inet table) and iptables-save's text (the filter table, for rules that
// iptables-legacy keeps out of nft's sight).
#pragma once

#include <string>
#include <vector>

#include "platform/linux/sharing/firewall_model.h"

namespace qm::lnx::fw {

// From `nft -j list ruleset`. False (with `error` set) when the text is not such a listing.
bool TablesFromNftJson(const std::string& json, std::vector<Table>* tables, std::string* error);

// From `iptables-save` output: the filter table, marked `legacy` when asked. A table with no
// rules and only accept policies is left out.
std::vector<Table> TablesFromIptablesSave(const std::string& text, bool legacy);

// The machine's tables now: `nft -j list ruleset`, and `iptables-legacy-save` where installed
// (its rules live outside nftables, where nft cannot show them). A listing that cannot be
// read is left out and told in `error` ("" when all was read).
std::vector<Table> ReadSystemTables(std::string* error);

}  // namespace qm::lnx::fw
