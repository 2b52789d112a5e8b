#include "remote/sharing/remote_connections.h"

#include <cerrno>
#include <string_view>

#include "remote/bus/call_results.h"
#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"
#include "service/api/bus_values.h"

namespace qm::remote {

namespace {

MethodCall SharingCall(const char* member, std::function<int(sd_bus_message*)> append = {},
                       bool control = false) {
    MethodCall call{bus::kSharingInterface, member, std::move(append)};
    call.timeout = control ? kControlTimeout : kReadTimeout;
    call.interactive = control;
    return call;
}

int ReadConnections(sd_bus_message* reply, std::vector<lnx::ConnectionRecord>* out) {
    int rc = sd_bus_message_enter_container(reply, 'a', "(sssiius)");
    if (rc < 0) {
        return rc;
    }
    for (;;) {
        const char* id = nullptr;
        const char* name = nullptr;
        const char* device = nullptr;
        std::int32_t status = 0;
        std::int32_t media = 0;
        std::uint32_t characteristics = 0;
        const char* role = nullptr;
        rc = sd_bus_message_read(reply, "(sssiius)", &id, &name, &device, &status, &media,
                                 &characteristics, &role);
        if (rc <= 0) {
            break;
        }
        lnx::ConnectionRecord record;
        if (id == nullptr || !bus::GuidFromText(id, &record.guid)) {
            return -EBADMSG;
        }
        record.key = id;
        record.name = name != nullptr ? name : "";
        record.deviceName = device != nullptr ? device : "";
        record.status = static_cast<netcon::NETCON_STATUS>(status);
        record.mediaType = static_cast<netcon::NETCON_MEDIATYPE>(media);
        record.characteristics = characteristics;
        out->push_back(std::move(record));
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(reply);
}

const char* RoleText(lnx::ShareRole role) {
    return role == lnx::ShareRole::kPublic ? bus::kRolePublic : bus::kRolePrivate;
}

}  // namespace

bool ParseRole(const char* text, lnx::ShareRole* role) {
    const std::string_view t = text != nullptr ? text : "";
    if (t == bus::kRoleNone) {
        *role = lnx::ShareRole::kNone;
    } else if (t == bus::kRolePublic) {
        *role = lnx::ShareRole::kPublic;
    } else if (t == bus::kRolePrivate) {
        *role = lnx::ShareRole::kPrivate;
    } else {
        return false;
    }
    return true;
}

bool RemoteConnections::Installed() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (installed_.has_value()) {
            return *installed_;
        }
    }
    int installed = 0;
    MethodCall call{"org.freedesktop.DBus.Properties", "Get", [](sd_bus_message* m) {
                        return sd_bus_message_append(m, "ss", bus::kSharingInterface, "Installed");
                    }};
    call.timeout = kReadTimeout;
    const CallOutcome outcome = link_->Call(call, [&](sd_bus_message* reply) {
        return sd_bus_message_read(reply, "v", "b", &installed);
    });
    if (!outcome.Ok()) {
        return false;  // asked again next time: the service may come
    }
    std::lock_guard<std::mutex> guard(lock_);
    installed_ = installed != 0;
    return *installed_;
}

HRESULT RemoteConnections::List(std::vector<lnx::ConnectionRecord>* connections) {
    std::vector<lnx::ConnectionRecord> records;
    const CallOutcome outcome =
        link_->Call(SharingCall("GetConnections"),
                    [&](sd_bus_message* reply) { return ReadConnections(reply, &records); });
    if (!outcome.Ok()) {
        return HResultFromOutcome(outcome);
    }
    *connections = std::move(records);
    return S_OK;
}

HRESULT RemoteConnections::Describe(const std::string& key, lnx::ConnectionRecord* connection) {
    std::vector<lnx::ConnectionRecord> records;
    if (const HRESULT hr = List(&records); FAILED(hr)) {
        return hr;
    }
    for (lnx::ConnectionRecord& record : records) {
        if (record.key == key) {
            *connection = std::move(record);
            return S_OK;
        }
    }
    return lnx::kConnectionGone;
}

HRESULT RemoteConnections::QueryRole(const std::string& key, lnx::ShareRole* role) {
    lnx::ShareRole answer = lnx::ShareRole::kNone;
    const CallOutcome outcome = link_->Call(
        SharingCall(
            "GetRole",
            [&key](sd_bus_message* m) { return sd_bus_message_append(m, "s", key.c_str()); }),
        [&answer](sd_bus_message* reply) {
            const char* text = nullptr;
            const int rc = sd_bus_message_read(reply, "s", &text);
            return rc < 0 ? rc : ParseRole(text, &answer) ? 0 : -EBADMSG;
        });
    if (!outcome.Ok()) {
        return HResultFromOutcome(outcome);
    }
    *role = answer;
    return S_OK;
}

HRESULT RemoteConnections::Enable(const std::string& key, lnx::ShareRole role) {
    if (role == lnx::ShareRole::kNone) {
        return E_INVALIDARG;
    }
    return HResultFromOutcome(link_->Call(SharingCall(
        "Enable",
        [&key, role](sd_bus_message* m) {
            return sd_bus_message_append(m, "ss", key.c_str(), RoleText(role));
        },
        true)));
}

HRESULT RemoteConnections::Disable(const std::string& key) {
    return HResultFromOutcome(link_->Call(SharingCall(
        "Disable", [&key](sd_bus_message* m) { return sd_bus_message_append(m, "s", key.c_str()); },
        true)));
}

}  // namespace qm::remote
