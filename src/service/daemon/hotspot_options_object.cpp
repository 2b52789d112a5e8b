#include "service/daemon/hotspot_options_object.h"

#include <cerrno>
#include <cstring>

#include "service/api/bus_names.h"
#include "service/bus/vtable.h"
#include "service/daemon/hotspot_options_store.h"

namespace qm::service {
namespace {

using Self = HotspotOptionsObject;
using sdbus::MethodThunk;
using sdbus::PropertyThunk;

constexpr std::uint64_t kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
constexpr std::uint64_t kOpen = SD_BUS_VTABLE_UNPRIVILEGED;  // polkit decides, not sd-bus

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("IdleStopMinutes", "u", (PropertyThunk<Self, &Self::PropIdleStopMinutes>), 0,
                    kEmits),
    SD_BUS_PROPERTY("Security", "s", (PropertyThunk<Self, &Self::PropSecurity>), 0, kEmits),
    SD_BUS_PROPERTY("Band", "s", (PropertyThunk<Self, &Self::PropBand>), 0, kEmits),
    SD_BUS_PROPERTY("MaxChannelWidth", "s", (PropertyThunk<Self, &Self::PropMaxChannelWidth>), 0,
                    kEmits),
    SD_BUS_METHOD_WITH_NAMES("SetOptions", "uss",
                             SD_BUS_PARAM(idle_stop_minutes) SD_BUS_PARAM(security)
                                 SD_BUS_PARAM(band),
                             "", "", (MethodThunk<Self, &Self::SetOptions>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("SetMaxChannelWidth", "s", SD_BUS_PARAM(width), "", "",
                             (MethodThunk<Self, &Self::SetMaxChannelWidth>), kOpen),
    SD_BUS_VTABLE_END,
};

lnx::AirChoice::Value AirOf(const HotspotOptions& options) {
    return {options.security, options.band, options.maxWidth};
}

}  // namespace

HotspotOptionsObject::HotspotOptionsObject(ServiceContext& context, std::string stateDir,
                                           HotspotOptions first,
                                           std::shared_ptr<lnx::AirChoice> air,
                                           std::function<void()> stop,
                                           std::function<void(const std::string&)> say)
    : context_(context),
      stateDir_(std::move(stateDir)),
      options_(first),
      air_(std::move(air)),
      idle_({std::move(stop), std::move(say), [this](auto when) { Arm(when); }}) {
    air_->Set(AirOf(options_));
}

int HotspotOptionsObject::Register() {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_object_vtable(context_.bus, &slot, bus::kObjectPath,
                                           bus::kHotspotOptionsInterface, kVtable, this);
    if (r < 0) {
        return r;
    }
    slot_.reset(slot);
    idle_.Configure(options_.idleStopMinutes);
    return 0;
}

void HotspotOptionsObject::OnSnapshot(const HostedSnapshot& snapshot) {
    idle_.Update(snapshot.state == wlan::wlan_hosted_network_active, snapshot.peers.size());
}

void HotspotOptionsObject::Arm(std::optional<std::chrono::steady_clock::time_point> when) {
    if (!when) {
        if (timer_ != nullptr) {
            sd_event_source_set_enabled(timer_.get(), SD_EVENT_OFF);
        }
        return;
    }
    // The steady clock is CLOCK_MONOTONIC, the loop's clock here.
    const auto usec = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(when->time_since_epoch()).count());
    if (timer_ == nullptr) {
        sd_event_source* source = nullptr;
        if (sd_event_add_time(context_.event, &source, CLOCK_MONOTONIC, usec, 0, &OnTimer, this) >=
            0) {
            timer_.reset(source);
        }
        return;
    }
    sd_event_source_set_time(timer_.get(), usec);
    sd_event_source_set_enabled(timer_.get(), SD_EVENT_ONESHOT);
}

int HotspotOptionsObject::OnTimer(sd_event_source* /*source*/, std::uint64_t /*usec*/, void* self) {
    static_cast<HotspotOptionsObject*>(self)->idle_.OnTimer();
    return 0;
}

int HotspotOptionsObject::SetOptions(sd_bus_message* call, sd_bus_error* /*error*/) {
    std::uint32_t minutes = 0;
    const char* security = nullptr;
    const char* band = nullptr;
    if (const int r = sd_bus_message_read(call, "uss", &minutes, &security, &band); r < 0) {
        return r;
    }
    HotspotOptions next;
    next.idleStopMinutes = minutes;
    if (!IsValidIdleStopMinutes(minutes)) {
        return ReplyWin32Now(call, ERROR_INVALID_PARAMETER,
                             "The idle stop must be 0 (off) or 1 to 120 minutes.");
    }
    if (!ParseSecurityName(security, &next.security)) {
        return ReplyWin32Now(call, ERROR_INVALID_PARAMETER,
                             "The security must be \"wpa2\" or \"wpa2-wpa3\".");
    }
    if (!ParseBandName(band, &next.band)) {
        return ReplyWin32Now(call, ERROR_INVALID_PARAMETER, "The band must be \"2.4\" or \"5\".");
    }
    next.maxWidth = options_.maxWidth;  // changed on its own (SetMaxChannelWidth)
    Change(call, next);
    return 1;
}

int HotspotOptionsObject::SetMaxChannelWidth(sd_bus_message* call, sd_bus_error* /*error*/) {
    const char* width = nullptr;
    if (const int r = sd_bus_message_read(call, "s", &width); r < 0) {
        return r;
    }
    HotspotOptions next = options_;
    if (!ParseWidthName(width, &next.maxWidth)) {
        return ReplyWin32Now(
            call, ERROR_INVALID_PARAMETER,
            "The channel width must be \"widest\", \"20\", \"40\" or \"80\" (MHz).");
    }
    Change(call, next);
    return 1;
}

void HotspotOptionsObject::Change(sd_bus_message* call, const HotspotOptions& next) {
    if (next == options_) {
        sd_bus_reply_method_return(call, "");  // nothing to change, nothing to ask
        return;
    }
    Guard(context_, call, "Changing the hotspot's options", [this, next](std::uint64_t id) {
        if (next.security == options_.security && next.band == options_.band &&
            next.maxWidth == options_.maxWidth) {
            Take(id, next);
            return;
        }
        // The radio and the regulatory domain are asked on the worker, where the back end is;
        // the width only when it is the change (a band change keeps the width as a limit).
        lnx::AirChoice::Value air = AirOf(next);
        if (next.maxWidth == options_.maxWidth) {
            air.maxWidth = ChannelWidth::kWidest;
        }
        context_.host->Run<std::string>([air](WorkerSide& w) { return w.backEnd->CheckAir(air); },
                                        [this, id, next](std::string why) {
                                            if (!why.empty()) {
                                                ReplyWin32(context_, id, ERROR_NOT_SUPPORTED, why);
                                                return;
                                            }
                                            Take(id, next);
                                        });
    });
}

void HotspotOptionsObject::Take(std::uint64_t id, const HotspotOptions& next) {
    if (const int rc = stateDir_.empty() ? 0 : SaveHotspotOptions(stateDir_, next); rc != 0) {
        ReplyWin32(context_, id, ERROR_GEN_FAILURE,
                   "The hotspot's options cannot be stored in " + stateDir_ + ": " +
                       std::strerror(rc) + ".");
        return;
    }
    std::vector<const char*> changed;
    if (next.idleStopMinutes != options_.idleStopMinutes) {
        changed.push_back("IdleStopMinutes");
    }
    if (next.security != options_.security) {
        changed.push_back("Security");
    }
    if (next.band != options_.band) {
        changed.push_back("Band");
    }
    if (next.maxWidth != options_.maxWidth) {
        changed.push_back("MaxChannelWidth");
    }
    const bool idleChanged = next.idleStopMinutes != options_.idleStopMinutes;
    options_ = next;
    air_->Set(AirOf(options_));  // the next start uses them
    if (idleChanged) {
        idle_.Configure(options_.idleStopMinutes);
    }
    changed.push_back(nullptr);
    sd_bus_emit_properties_changed_strv(context_.bus, bus::kObjectPath,
                                        bus::kHotspotOptionsInterface,
                                        const_cast<char**>(changed.data()));
    ReplyWin32(context_, id, ERROR_SUCCESS, "");
}

int HotspotOptionsObject::PropIdleStopMinutes(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "u", options_.idleStopMinutes);
}

int HotspotOptionsObject::PropSecurity(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", std::string(SecurityName(options_.security)).c_str());
}

int HotspotOptionsObject::PropBand(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", std::string(BandName(options_.band)).c_str());
}

}  // namespace qm::service

namespace qm::service {

int HotspotOptionsObject::PropMaxChannelWidth(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", std::string(WidthName(options_.maxWidth)).c_str());
}

}  // namespace qm::service
