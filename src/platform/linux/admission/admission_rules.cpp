/*
 * Turns the access mode and the allowed MAC addresses into an nft script and feeds it to the nft
 * tool's standard input. ApplyAdmissionRules gets the text from BuildAdmissionRuleset, takes an
 * empty one to mean unsafe names, and maps nft's outcome to a Win32 error. Each script replaces
 * the whole table.
 */
#include "platform/linux/admission/admission_rules.h"

#include "platform/linux/common/child_process.h"
#include "platform/linux/common/log.h"
#include "platform/linux/hostapd/hostapd_config.h"
#include "platform/linux/sharing/nft_table_name.h"

namespace qm::lnx {

std::string AdmissionTableName(const std::string& sharingTable) {
    // At most 26 + 6 = 32 characters; "quillmoor" gives "quillmoor_admit".
    return sharingTable.substr(0, 26) + "_admit";
}

std::string BuildAdmissionRuleset(const std::string& table, const AdmissionRules& rules) {
    // The open mode writes no interface name into the script, so an empty one passes.
    if (!NftTableNameProblem(table).empty() ||
        (rules.mode != AccessMode::kOpen && !IsSafeInterfaceName(rules.interfaceName))) {
        return {};
    }
    // Declaring the table first lets the delete succeed even when there was none.
    std::string out = "table inet " + table + "\ndelete table inet " + table + "\n";
    if (rules.mode == AccessMode::kOpen) {
        return out;
    }
    const std::string from =
        "    iifname \"" + rules.interfaceName + "\" ether saddr != @allowed drop\n";
    out += "table inet " + table + " {\n";
    out += "  set allowed {\n";
    out += "    type ether_addr\n";
    // nft rejects an empty element list; without one the set is empty and the drop rule matches
    // every sender on the interface.
    if (!rules.allowed.empty()) {
        out += "    elements = { ";
        for (std::size_t i = 0; i < rules.allowed.size(); ++i) {
            out += (i > 0 ? ", " : "") + MacColonText(rules.allowed[i]);
        }
        out += " }\n";
    }
    out += "  }\n";
    out += "  chain forward {\n";
    out += "    type filter hook forward priority filter; policy accept;\n";
    out += from;
    out += "  }\n";
    if (rules.mode == AccessMode::kAllowList) {
        out += "  chain input {\n";
        out += "    type filter hook input priority filter; policy accept;\n";
        out += from;
        out += "  }\n";
    }
    out += "}\n";
    return out;
}

Win32Error ApplyAdmissionRules(const std::string& table, const AdmissionRules& rules) {
    const std::string script = BuildAdmissionRuleset(table, rules);
    if (script.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::string nft = FindSystemTool("nft");
    if (nft.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    const ToolResult r = RunTool({nft, "-f", "-"}, script);
    if (!r.started) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (r.exitCode != 0) {
        // The log gets just the first line, but the whole output is searched for the permission
        // error.
        BackEndLog("nft refused the rules of the hotspot's access mode: " +
                   r.output.substr(0, r.output.find('\n')));
        return r.output.find("Operation not permitted") != std::string::npos ? ERROR_ACCESS_DENIED
                                                                             : ERROR_GEN_FAILURE;
    }
    return ERROR_SUCCESS;
}

}  // namespace qm::lnx
