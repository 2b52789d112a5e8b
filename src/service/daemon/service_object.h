// org.quillmoor.Service1 on the service's object: its version, whether a caller may control
// it, and the back end's warnings (kept, the latest ones, and sent as they happen).
#pragma once

#include <systemd/sd-bus.h>

#include <cstddef>
#include <deque>
#include <string>

#include "service/daemon/service_context.h"

namespace qm::service {

class ServiceObject {
public:
    static constexpr std::size_t kKeptMessages = 100;

    explicit ServiceObject(ServiceContext& context) : context_(context) {}
    ServiceObject(const ServiceObject&) = delete;
    ServiceObject& operator=(const ServiceObject&) = delete;

    int Register();
    // A warning of the back end (on the loop's thread).
    void AddMessage(std::string text);

    int CanControl(sd_bus_message* call, sd_bus_error* error);
    int GetMessages(sd_bus_message* call, sd_bus_error* error);
    int PropVersion(sd_bus_message* reply, sd_bus_error* error);

private:
    ServiceContext& context_;
    std::deque<std::string> messages_;
    sdbus::SlotPtr slot_;
};

}  // namespace qm::service
