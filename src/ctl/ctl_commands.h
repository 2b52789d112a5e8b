// quillmoorctl's commands over the service, with their output and exit codes: 0 done, 1
// refused or failed (the reason on standard error).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "client/service_client.h"
#include "ctl/ctl_arguments.h"
#include "ctl/ctl_service.h"

namespace qm::ctl {

enum ExitCode { kDone = 0, kFailed = 1, kBadUsage = 2 };

// Said after a block: the list holds MAC addresses, which a device can change.
inline constexpr char kBlockedKeyHint[] =
    "A blocked device that knows the key can come back with another MAC address; to keep it "
    "out, change the key (quillmoorctl start --key-file FILE).";

// `key`: the passphrase for start, already read and checked (none keeps the stored one).
int RunCommand(const Arguments& args, client::ServiceClient& service,
               const std::optional<std::string>& key, std::ostream& out, std::ostream& err);

// Whether `key` is a passphrase the hotspot takes: 8 to 63 printable ASCII characters.
bool ValidPassphrase(const std::string& key);

// The sentence for a failed call: the service missing, a refusal, or the service's reason.
std::string Explain(const client::ServiceError& error);

}  // namespace qm::ctl
