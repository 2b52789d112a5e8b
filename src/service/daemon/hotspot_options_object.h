// org.quillmoor.HotspotOptions1 on the service's object: the idle stop, the security, the band and
// the widest channel as the service keeps them for every user. Changing them needs the control
// action; a security, band or width the radio or the regulatory domain cannot do is refused with
// the reason.
// The idle stop itself runs here, on the loop's timer.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/hotspot_options.h"
#include "platform/linux/wlan/hostapd_radio.h"
#include "service/daemon/hosted_network_driver.h"
#include "service/daemon/idle_stopper.h"
#include "service/daemon/service_context.h"

namespace qm::service {

class HotspotOptionsObject {
public:
    // `stateDir` keeps the options (empty: they live as long as the service); `air` is the cell the
    // back end's starts read. `stop` stops the network for everyone; `say` puts a line into the
    // service's messages.
    HotspotOptionsObject(ServiceContext& context, std::string stateDir, HotspotOptions first,
                         std::shared_ptr<lnx::AirChoice> air, std::function<void()> stop,
                         std::function<void(const std::string&)> say);
    HotspotOptionsObject(const HotspotOptionsObject&) = delete;
    HotspotOptionsObject& operator=(const HotspotOptionsObject&) = delete;

    int Register();
    // Every snapshot of the hosted network (the idle stop watches state and peers).
    void OnSnapshot(const HostedSnapshot& snapshot);

    int SetOptions(sd_bus_message* call, sd_bus_error* error);
    int SetMaxChannelWidth(sd_bus_message* call, sd_bus_error* error);
    int PropIdleStopMinutes(sd_bus_message* reply, sd_bus_error* error);
    int PropSecurity(sd_bus_message* reply, sd_bus_error* error);
    int PropBand(sd_bus_message* reply, sd_bus_error* error);
    int PropMaxChannelWidth(sd_bus_message* reply, sd_bus_error* error);

private:
    // Asks polkit, then the radio about what changes of the security, band and width (on the
    // worker), then takes `next`.
    void Change(sd_bus_message* call, const HotspotOptions& next);
    void Take(std::uint64_t id, const HotspotOptions& next);
    void Arm(std::optional<std::chrono::steady_clock::time_point> when);
    static int OnTimer(sd_event_source* source, std::uint64_t usec, void* self);

    ServiceContext& context_;
    const std::string stateDir_;
    HotspotOptions options_;
    std::shared_ptr<lnx::AirChoice> air_;
    IdleStopper idle_;
    sdbus::SlotPtr slot_;
    sdbus::SourcePtr timer_;
};

}  // namespace qm::service
