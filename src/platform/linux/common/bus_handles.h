// Owning handles for the blocking sd-bus clients of other services (NetworkManager, firewalld):
// the connection, a message, and an error that frees itself.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

#include "platform/linux/common/sd_handles.h"

namespace qm::lnx {

using sdbus::BusPtr;
using sdbus::MessagePtr;

class BusError {
public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&e_); }
    sd_bus_error* Get() { return &e_; }
    bool Set() const { return sd_bus_error_is_set(&e_) != 0; }
    bool Is(const char* name) const { return sd_bus_error_has_name(&e_, name) != 0; }
    std::string Text() const {
        return std::string(e_.name != nullptr ? e_.name : "") + ": " +
               (e_.message != nullptr ? e_.message : "");
    }
    // The service is not on the bus (or the bus is not there).
    bool Absent() const {
        return !Set() || Is(SD_BUS_ERROR_SERVICE_UNKNOWN) || Is(SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
               Is(SD_BUS_ERROR_NO_SERVER) || Is(SD_BUS_ERROR_DISCONNECTED);
    }

private:
    sd_bus_error e_ = SD_BUS_ERROR_NULL;
};

}  // namespace qm::lnx
