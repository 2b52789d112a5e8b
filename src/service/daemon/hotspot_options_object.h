// The hotspot's options on the service's object, as properties of the Hotspot interface: the idle
// stop, the security, the band and the widest channel as the service keeps them for every user.
// The Hotspot object's Configure changes them (after asking the radio about them); the idle stop
// itself runs here, on the loop's timer.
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

    const HotspotOptions& Options() const { return options_; }
    // Keeps `next` (stored, used by the next start, signalled); the sentence when it cannot be
    // stored (then nothing changed), else empty.
    std::string Take(const HotspotOptions& next);

    int PropIdleStopMinutes(sd_bus_message* reply, sd_bus_error* error);
    int PropSecurity(sd_bus_message* reply, sd_bus_error* error);
    int PropBand(sd_bus_message* reply, sd_bus_error* error);
    int PropMaxChannelWidth(sd_bus_message* reply, sd_bus_error* error);

private:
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
