// The simulated sharing objects: the sharing manager, the every-connection collection and
// its enumerator, connections and sharing configurations.
#pragma once

#include <memory>

#include "platform/sim/sharing/sim_sharing_state.h"

namespace simsharing {

// A new sharing manager object with one reference for the caller.
netcon::INetSharingManager* NewManagerObject(const std::shared_ptr<State>& state);

}  // namespace simsharing
