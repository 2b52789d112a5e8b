// The connection the hotspot shared last (its id), kept in the state directory so that a start
// that names none shares it again, also after a restart of the service.
#pragma once

#include <string>

namespace qm::service {

// The id (an interface name) in `dir`/last-shared; "" when there is none or it holds no
// connection id.
std::string LoadLastShared(const std::string& dir);
// Writes it atomically; 0 or errno. Nothing but a connection id is written (EINVAL).
int SaveLastShared(const std::string& dir, const std::string& id);

}  // namespace qm::service
