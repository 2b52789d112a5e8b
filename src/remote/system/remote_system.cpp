#include "remote/system/remote_system.h"

#include <string>

#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"

namespace qm::remote {

bool RemoteSystem::IsAdministrator() {
    std::string answer;
    MethodCall call{bus::kServiceInterface, "CanControl", {}};
    call.timeout = kReadTimeout;
    const CallOutcome outcome = link_->Call(call, [&answer](sd_bus_message* reply) {
        const char* text = nullptr;
        const int rc = sd_bus_message_read(reply, "s", &text);
        answer = text != nullptr ? text : "";
        return rc;
    });
    return outcome.Ok() && (answer == "yes" || answer == "challenge");
}

}  // namespace qm::remote
