#include "remote/access/remote_access_control.h"

#include <cerrno>

#include "remote/bus/call_results.h"
#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"

namespace qm::remote {

CallOutcome RemoteAccessControl::Change(const char* member, const MacAddress& mac) {
    const std::string text = MacColonText(mac);
    MethodCall call{bus::kHostedNetworkInterface, member, [&text](sd_bus_message* m) {
                        return sd_bus_message_append(m, "s", text.c_str());
                    }};
    call.timeout = kControlTimeout;
    call.interactive = true;
    return link_->Call(call);
}

CallOutcome RemoteAccessControl::Block(const MacAddress& mac) {
    return Change("Block", mac);
}

CallOutcome RemoteAccessControl::Unblock(const MacAddress& mac) {
    return Change("Unblock", mac);
}

CallOutcome RemoteAccessControl::Blocked(std::vector<MacAddress>* macs) {
    MethodCall call{"org.freedesktop.DBus.Properties", "Get", [](sd_bus_message* m) {
                        return sd_bus_message_append(m, "ss", bus::kHostedNetworkInterface,
                                                     "BlockedDevices");
                    }};
    call.timeout = kReadTimeout;
    std::vector<MacAddress> list;
    const CallOutcome outcome = link_->Call(call, [&list](sd_bus_message* m) {
        int r = sd_bus_message_enter_container(m, 'v', "as");
        if (r < 0 || (r = sd_bus_message_enter_container(m, 'a', "s")) < 0) {
            return r;
        }
        const char* text = nullptr;
        while ((r = sd_bus_message_read(m, "s", &text)) > 0) {
            MacAddress mac{};
            if (!ParseDeviceMac(std::string_view(text), &mac)) {
                return -EBADMSG;
            }
            list.push_back(mac);
        }
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
        return sd_bus_message_exit_container(m);
    });
    if (outcome.Ok()) {
        *macs = std::move(list);
    }
    return outcome;
}

Win32Error RemoteAccessControl::BlockDevice(const MacAddress& mac) {
    return Win32FromOutcome(Block(mac));
}

Win32Error RemoteAccessControl::UnblockDevice(const MacAddress& mac) {
    return Win32FromOutcome(Unblock(mac));
}

Win32Error RemoteAccessControl::BlockedDevices(std::vector<MacAddress>* macs) {
    if (macs == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return Win32FromOutcome(Blocked(macs));
}

}  // namespace qm::remote
