/*
 * Settles the administrator question with one call to the service, reading the answer only after
 * success.
 */
#include "remote/system/remote_system.h"

#include <string>

#include "client/service_client.h"

namespace qm::remote {

bool RemoteSystem::IsAdministrator() {
    std::string answer;
    return client::ServiceClient(link_).CanControl(&answer).Ok() &&
           (answer == "yes" || answer == "challenge");
}

}  // namespace qm::remote
