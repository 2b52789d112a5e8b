/*
 * Puts the service's own interface on the bus and answers its calls. Warnings of the back end go
 * into a bounded queue and out as a signal, so a client can read the backlog first and then follow
 * the signal. The question about control goes to polkit and is answered later through a held call.
 * Warnings may be added before the bus is set; they are then kept without a signal.
 */
#include "service/daemon/service_object.h"

#include "service/api/bus_names.h"
#include "service/bus/vtable.h"
#include "service/daemon/daemon_build.h"
#include "service/daemon/peer_discovery.h"

namespace qm::service {
namespace {

using Self = ServiceObject;
using sdbus::MethodThunk;
using sdbus::PropertyThunk;

// Without this flag sd-bus itself turns away unprivileged callers before the handler runs.
constexpr std::uint64_t kOpen = SD_BUS_VTABLE_UNPRIVILEGED;

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "s", (PropertyThunk<Self, &Self::PropVersion>), 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD_WITH_NAMES("CanControl", "", "", "s", SD_BUS_PARAM(result),
                             (MethodThunk<Self, &Self::CanControl>), kOpen),
    SD_BUS_METHOD_WITH_NAMES("GetMessages", "", "", "as", SD_BUS_PARAM(messages),
                             (MethodThunk<Self, &Self::GetMessages>), kOpen),
    SD_BUS_SIGNAL_WITH_NAMES("Message", "s", SD_BUS_PARAM(text), 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int ServiceObject::Register() {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_add_object_vtable(context_.bus, &slot, bus::kObjectPath,
                                           bus::kServiceInterface, kVtable, this);
    if (r >= 0) {
        // Dropping the slot takes the vtable off the bus; sd-bus hands `this` to the handlers for
        // as long as the slot lives.
        slot_.reset(slot);
    }
    return r < 0 ? r : 0;
}

void ServiceObject::AddMessage(std::string text) {
    if (!IsValidUtf8(text)) {
        return;  // the back end writes UTF-8; anything else cannot go on the bus
    }
    // With 100 kept, the next one pushes out the oldest, so the queue stays at 100.
    if (messages_.size() == kKeptMessages) {
        messages_.pop_front();
    }
    messages_.push_back(text);
    if (context_.bus != nullptr) {
        sd_bus_emit_signal(context_.bus, bus::kObjectPath, bus::kServiceInterface, "Message", "s",
                           text.c_str());
    }
}

// Asks without interaction, so no password prompt appears; "challenge" tells the caller that
// polkit would want one. A timeout counts as "no", while a busy polkit is an error, as it says
// nothing about the caller's rights. Returning 1 tells sd-bus that the call is taken care of and
// its reply may follow later.
int ServiceObject::CanControl(sd_bus_message* call, sd_bus_error* /*error*/) {
    const std::uint64_t id = HoldOrRefuse(context_, call);
    if (id == 0) {
        return 1;
    }
    context_.authorizer->Check(call, bus::kControlAction, false, [this, id](Verdict verdict) {
        sdbus::MessagePtr held = context_.calls->Take(id);
        if (held == nullptr || verdict == Verdict::kGone) {
            return;
        }
        if (verdict == Verdict::kBusy) {
            ReplyNotGranted(held.get(), verdict, "", bus::kControlAction);
            return;
        }
        const char* answer = verdict == Verdict::kAllowed     ? "yes"
                             : verdict == Verdict::kChallenge ? "challenge"
                                                              : "no";
        sd_bus_reply_method_return(held.get(), "s", answer);
    });
    return 1;
}

int ServiceObject::GetMessages(sd_bus_message* call, sd_bus_error* /*error*/) {
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_return(call, &m);
    if (r < 0) {
        return r;
    }
    // `reply` owns the message from here on, so each early return frees it; the negative value
    // returned makes sd-bus answer with an error.
    sdbus::MessagePtr reply(m);
    if ((r = sd_bus_message_open_container(m, 'a', "s")) < 0) {
        return r;
    }
    for (const std::string& text : messages_) {
        if ((r = sd_bus_message_append(m, "s", text.c_str())) < 0) {
            return r;
        }
    }
    if ((r = sd_bus_message_close_container(m)) < 0) {
        return r;
    }
    return sd_bus_send(nullptr, m, nullptr);
}

int ServiceObject::PropVersion(sd_bus_message* reply, sd_bus_error* /*error*/) {
    return sd_bus_message_append(reply, "s", kServiceVersion);
}

}  // namespace qm::service
