// A hotspot that gives its clients addresses whether or not a connection is shared: after a
// start the service makes the hotspot's own connection the private side (DHCP and DNS from
// this computer, nothing forwarded) when no client did, and takes that local-only side down
// again after the hotspot stops. Runs on the worker.
#pragma once

#include "service/daemon/back_end_host.h"

namespace qm::service {

// The words the service uses for a hotspot that shares no connection.
inline constexpr char kNotSharingWords[] = "not sharing an Internet connection";

// After a start: the hotspot's connection made private unless it is, and the state said when
// no connection is public. Nothing for back ends that do not serve clients without sharing.
void ServeClientsAfterStart(WorkerSide& w);
// After a stop that left the hosted network idle: a private side without a public one (the
// local-only side) is taken down; a shared pair stays for the client that made it.
void EndLocalSideAfterStop(WorkerSide& w);

}  // namespace qm::service
