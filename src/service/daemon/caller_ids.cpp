/*
 * Finds the effective uid behind a bus message, from a cache keyed by sender name or else by
 * asking the bus. Failures are not stored, so the next call asks again.
 */
#include "service/daemon/caller_ids.h"

namespace qm::service {

std::optional<uid_t> CallerIds::Uid(sd_bus_message* call) {
    const char* sender = sd_bus_message_get_sender(call);
    if (sender == nullptr) {
        return std::nullopt;
    }
    if (auto it = uids_.find(sender); it != uids_.end()) {
        return it->second;
    }
    sd_bus_creds* creds = nullptr;
    if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_EUID, &creds) < 0) {
        return std::nullopt;
    }
    uid_t uid = 0;
    const int r = sd_bus_creds_get_euid(creds, &uid);
    // Released before the result is checked, so both returns free it.
    sd_bus_creds_unref(creds);
    if (r < 0) {
        return std::nullopt;
    }
    // Only unique names are kept: they are never given to another connection.
    if (sender[0] == ':') {
        uids_.emplace(sender, uid);
    }
    return uid;
}

}  // namespace qm::service
