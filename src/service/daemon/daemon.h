// quillmoord's life: the loop, the bus, the three interfaces on the service's object, the
// back end on its worker, polkit, and an orderly end on SIGTERM, SIGINT or SIGHUP (in any
// number and order): the hotspot stopped, every rule removed, the name given back.
#pragma once

#include "service/daemon/daemon_config.h"

namespace qm::service {

struct DaemonOptions {
    bool simulate = false;  // the simulated PC instead of the Linux back end
    DaemonConfig config;
};

// Serves the API until a termination signal or the loss of the bus. Returns the exit status;
// why it could not start goes to standard error.
int RunDaemon(const DaemonOptions& options);

}  // namespace qm::service
