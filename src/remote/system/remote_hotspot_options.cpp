#include "remote/system/remote_hotspot_options.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "remote/bus/call_results.h"
#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"
#include "util/text.h"

namespace qm::remote {
namespace {

// One entry of GetAll's a{sv}; unknown names are skipped, so the service may add more.
int ReadEntry(sd_bus_message* reply, HotspotOptions* options, int* found) {
    const char* name = nullptr;
    int r = sd_bus_message_read(reply, "s", &name);
    if (r < 0) {
        return r;
    }
    const char* text = nullptr;
    if (std::strcmp(name, "IdleStopMinutes") == 0) {
        if ((r = sd_bus_message_read(reply, "v", "u", &options->idleStopMinutes)) < 0) {
            return r;
        }
        return IsValidIdleStopMinutes(options->idleStopMinutes) ? (*found |= 1, 0) : -EBADMSG;
    }
    if (std::strcmp(name, "Security") == 0) {
        if ((r = sd_bus_message_read(reply, "v", "s", &text)) < 0) {
            return r;
        }
        return ParseSecurityName(text, &options->security) ? (*found |= 2, 0) : -EBADMSG;
    }
    if (std::strcmp(name, "Band") == 0) {
        if ((r = sd_bus_message_read(reply, "v", "s", &text)) < 0) {
            return r;
        }
        return ParseBandName(text, &options->band) ? (*found |= 4, 0) : -EBADMSG;
    }
    return sd_bus_message_skip(reply, "v");
}

}  // namespace

bool RemoteHotspotOptions::Read(HotspotOptions* options) {
    HotspotOptions read;
    int found = 0;
    MethodCall call{"org.freedesktop.DBus.Properties", "GetAll", [](sd_bus_message* m) {
                        return sd_bus_message_append(m, "s", bus::kHotspotOptionsInterface);
                    }};
    call.timeout = kReadTimeout;
    const CallOutcome outcome = link_->Call(call, [&read, &found](sd_bus_message* reply) {
        int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
        while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
            if ((r = ReadEntry(reply, &read, &found)) >= 0) {
                r = sd_bus_message_exit_container(reply);
            }
        }
        return r < 0 ? r : sd_bus_message_exit_container(reply);
    });
    if (!outcome.Ok() || found != 7) {
        return false;
    }
    *options = read;
    return true;
}

HRESULT RemoteHotspotOptions::Write(const HotspotOptions& options, std::u16string* reason) {
    const std::string security(SecurityName(options.security));
    const std::string band(BandName(options.band));
    MethodCall call{bus::kHotspotOptionsInterface, "SetOptions", [&](sd_bus_message* m) {
                        return sd_bus_message_append(m, "uss", options.idleStopMinutes,
                                                     security.c_str(), band.c_str());
                    }};
    call.timeout = kControlTimeout;
    call.interactive = true;
    const CallOutcome outcome = link_->Call(call);
    if (outcome.Ok()) {
        return S_OK;
    }
    if (reason != nullptr) {
        *reason = Utf8ToUtf16(DescribeOutcome(outcome));
    }
    return HResultFromOutcome(outcome);
}

}  // namespace qm::remote
