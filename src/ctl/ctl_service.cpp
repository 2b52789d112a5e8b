#include "ctl/ctl_service.h"

#include "remote/access/remote_access_control.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "remote/wlan/remote_hosted_network.h"
#include "service/api/bus_names.h"

namespace qm::ctl {

using remote::CallOutcome;
using remote::MethodCall;

namespace {

MethodCall Read(const char* interface, const char* member,
                std::function<int(sd_bus_message*)> append = {}) {
    MethodCall call{interface, member, std::move(append)};
    call.timeout = remote::kReadTimeout;
    return call;
}

int ReadText(sd_bus_message* m, std::string* out) {
    const char* text = nullptr;
    const int rc = sd_bus_message_read(m, "s", &text);
    *out = text != nullptr ? text : "";
    return rc;
}

int ReadSettings(sd_bus_message* m, HotspotStatus* status) {
    int rc = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (rc < 0) {
        return rc;
    }
    while ((rc = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((rc = sd_bus_message_read(m, "s", &key)) < 0) {
            return rc;
        }
        const std::string_view k = key != nullptr ? key : "";
        if (k == "Name") {
            const void* bytes = nullptr;
            std::size_t size = 0;
            if ((rc = sd_bus_message_enter_container(m, 'v', "ay")) < 0 ||
                (rc = sd_bus_message_read_array(m, 'y', &bytes, &size)) < 0 ||
                (rc = sd_bus_message_exit_container(m)) < 0) {
                return rc;
            }
            status->name.assign(static_cast<const char*>(bytes), size);
        } else if (k == "MaxPeers") {
            rc = sd_bus_message_read(m, "v", "u", &status->maxClients);
        } else if (k == "Interface") {
            const char* text = nullptr;
            rc = sd_bus_message_read(m, "v", "s", &text);
            status->interfaceName = text != nullptr ? text : "";
        } else if (k == "ModeAllowed") {
            int allowed = 0;
            rc = sd_bus_message_read(m, "v", "b", &allowed);
            status->modeAllowed = allowed != 0;
        } else if (k == "Standard") {
            const char* text = nullptr;
            rc = sd_bus_message_read(m, "v", "s", &text);
            status->air.standard = text != nullptr ? text : "";
        } else if (k == "ChannelWidth") {
            rc = sd_bus_message_read(m, "v", "u", &status->air.widthMhz);
        } else {
            rc = sd_bus_message_skip(m, "v");
        }
        if (rc < 0 || (rc = sd_bus_message_exit_container(m)) < 0) {
            return rc;
        }
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(m);
}

int ReadPeer(sd_bus_message* m, ClientRow* row) {
    int rc = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (rc <= 0) {
        return rc;
    }
    while ((rc = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((rc = sd_bus_message_read(m, "s", &key)) < 0) {
            return rc;
        }
        const std::string_view k = key != nullptr ? key : "";
        const char* text = nullptr;
        if (k == "mac" || k == "ip" || k == "name") {
            rc = sd_bus_message_read(m, "v", "s", &text);
            (k == "mac" ? row->mac : k == "ip" ? row->ip : row->name) = text != nullptr ? text : "";
        } else if (k == "joined") {
            rc = sd_bus_message_read(m, "v", "t", &row->joinedMicroseconds);
        } else if (k == "signal") {
            std::int32_t dbm = 0;
            rc = sd_bus_message_read(m, "v", "i", &dbm);
            row->signal = dbm;
        } else if (k == "rx_bytes" || k == "tx_bytes") {
            std::uint64_t bytes = 0;
            rc = sd_bus_message_read(m, "v", "t", &bytes);
            (k == "rx_bytes" ? row->rxBytes : row->txBytes) = bytes;
        } else {
            rc = sd_bus_message_skip(m, "v");
        }
        if (rc < 0 || (rc = sd_bus_message_exit_container(m)) < 0) {
            return rc;
        }
    }
    if (rc < 0) {
        return rc;
    }
    rc = sd_bus_message_exit_container(m);
    return rc < 0 ? rc : 1;
}

int ReadBlocker(sd_bus_message* m, BlockerRow* row) {
    int rc = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (rc <= 0) {
        return rc;
    }
    while ((rc = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((rc = sd_bus_message_read(m, "s", &key)) < 0) {
            return rc;
        }
        const std::string_view k = key != nullptr ? key : "";
        std::string* text = k == "owner"     ? &row->owner
                            : k == "family"  ? &row->family
                            : k == "table"   ? &row->table
                            : k == "chain"   ? &row->chain
                            : k == "traffic" ? &row->traffic
                            : k == "reason"  ? &row->reason
                                             : nullptr;
        if (text != nullptr) {
            const char* value = nullptr;
            rc = sd_bus_message_read(m, "v", "s", &value);
            *text = value != nullptr ? value : "";
        } else if (k == "commands") {
            char** commands = nullptr;
            if ((rc = sd_bus_message_enter_container(m, 'v', "as")) >= 0 &&
                (rc = sd_bus_message_read_strv(m, &commands)) >= 0) {
                for (char** c = commands; c != nullptr && *c != nullptr; ++c) {
                    row->commands.emplace_back(*c);
                    free(*c);
                }
                free(commands);
                rc = sd_bus_message_exit_container(m);
            }
        } else {
            rc = sd_bus_message_skip(m, "v");
        }
        if (rc < 0 || (rc = sd_bus_message_exit_container(m)) < 0) {
            return rc;
        }
    }
    if (rc < 0) {
        return rc;
    }
    rc = sd_bus_message_exit_container(m);
    return rc < 0 ? rc : 1;
}

}  // namespace

CallOutcome ServiceClient::Status(HotspotStatus* status) {
    HotspotStatus out;
    CallOutcome outcome =
        link_->Call(Read("org.freedesktop.DBus.Properties", "GetAll",
                         [](sd_bus_message* m) {
                             return sd_bus_message_append(m, "s", bus::kHostedNetworkInterface);
                         }),
                    [&out](sd_bus_message* m) { return ReadSettings(m, &out); });
    if (!outcome.Ok()) {
        return outcome;
    }
    outcome =
        link_->Call(Read(bus::kHostedNetworkInterface, "GetStatus"), [&out](sd_bus_message* m) {
            int rc = ReadText(m, &out.state);
            if (rc >= 0) {
                rc = ReadText(m, &out.deviceId);
            }
            if (rc >= 0) {
                rc = sd_bus_message_skip(m, "ayiu");
            }
            if (rc >= 0) {
                rc = sd_bus_message_enter_container(m, 'a', "ay");
            }
            while (rc >= 0 && (rc = sd_bus_message_peek_type(m, nullptr, nullptr)) > 0) {
                if ((rc = sd_bus_message_skip(m, "ay")) >= 0) {
                    ++out.clients;
                }
            }
            return rc < 0 ? rc : sd_bus_message_exit_container(m);
        });
    if (outcome.Ok()) {
        *status = std::move(out);
    }
    return outcome;
}

// Reads an array of property dictionaries ("aa{sv}") into rows, one READ call per entry.
template <typename Row>
int ReadDictionaries(sd_bus_message* m, int (*read)(sd_bus_message*, Row*),
                     std::vector<Row>* rows) {
    int rc = sd_bus_message_enter_container(m, 'a', "a{sv}");
    if (rc < 0) {
        return rc;
    }
    for (;;) {
        Row row;
        rc = read(m, &row);
        if (rc <= 0) {
            break;
        }
        rows->push_back(std::move(row));
    }
    return rc < 0 ? rc : sd_bus_message_exit_container(m);
}

CallOutcome ServiceClient::Clients(std::vector<ClientRow>* clients) {
    std::vector<ClientRow> rows;
    const CallOutcome outcome =
        link_->Call(Read(bus::kHostedNetworkInterface, "GetPeers"),
                    [&rows](sd_bus_message* m) { return ReadDictionaries(m, &ReadPeer, &rows); });
    if (outcome.Ok()) {
        *clients = std::move(rows);
    }
    return outcome;
}

CallOutcome ServiceClient::FirewallBlockers(std::vector<BlockerRow>* blockers) {
    std::vector<BlockerRow> rows;
    const CallOutcome outcome = link_->Call(
        Read(bus::kSharingInterface, "GetFirewallBlockers"),
        [&rows](sd_bus_message* m) { return ReadDictionaries(m, &ReadBlocker, &rows); });
    if (outcome.Ok()) {
        *blockers = std::move(rows);
    }
    return outcome;
}

CallOutcome ServiceClient::Connections(std::vector<ConnectionRow>* connections) {
    std::vector<ConnectionRow> rows;
    const CallOutcome outcome =
        link_->Call(Read(bus::kSharingInterface, "GetConnections"), [&rows](sd_bus_message* m) {
            int rc = sd_bus_message_enter_container(m, 'a', "(sssiius)");
            if (rc < 0) {
                return rc;
            }
            for (;;) {
                const char* id = nullptr;
                const char* name = nullptr;
                const char* device = nullptr;
                const char* role = nullptr;
                ConnectionRow row;
                rc = sd_bus_message_read(m, "(sssiius)", &id, &name, &device, &row.status,
                                         &row.mediaType, &row.characteristics, &role);
                if (rc <= 0) {
                    break;
                }
                row.id = id != nullptr ? id : "";
                row.name = name != nullptr ? name : "";
                row.deviceName = device != nullptr ? device : "";
                row.role = role != nullptr ? role : "";
                rows.push_back(std::move(row));
            }
            return rc < 0 ? rc : sd_bus_message_exit_container(m);
        });
    if (outcome.Ok()) {
        *connections = std::move(rows);
    }
    return outcome;
}

CallOutcome ServiceClient::Control(const char* interface, const char* member,
                                   std::function<int(sd_bus_message*)> append) {
    MethodCall call{interface, member, std::move(append)};
    call.timeout = remote::kControlTimeout;
    call.interactive = true;
    return link_->Call(call);
}

CallOutcome ServiceClient::MaxChannelWidth(std::string* width) {
    std::string out;
    CallOutcome outcome =
        link_->Call(Read("org.freedesktop.DBus.Properties", "Get",
                         [](sd_bus_message* m) {
                             return sd_bus_message_append(m, "ss", bus::kHotspotOptionsInterface,
                                                          "MaxChannelWidth");
                         }),
                    [&out](sd_bus_message* m) {
                        const char* text = nullptr;
                        const int rc = sd_bus_message_read(m, "v", "s", &text);
                        out = text != nullptr ? text : "";
                        return rc;
                    });
    if (outcome.Ok()) {
        *width = std::move(out);
    }
    return outcome;
}

CallOutcome ServiceClient::SetMaxChannelWidth(const std::string& width) {
    return Control(bus::kHotspotOptionsInterface, "SetMaxChannelWidth",
                   [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", width.c_str()); });
}

CallOutcome ServiceClient::InitSettings() {
    return Control(bus::kHostedNetworkInterface, "InitSettings");
}

CallOutcome ServiceClient::SetSettings(const std::string& name, std::uint32_t maxClients) {
    return Control(bus::kHostedNetworkInterface, "SetSettings", [&](sd_bus_message* m) {
        const int rc = sd_bus_message_append_array(m, 'y', name.data(), name.size());
        return rc < 0 ? rc : sd_bus_message_append(m, "u", maxClients);
    });
}

CallOutcome ServiceClient::SetKey(const std::string& passphrase) {
    return Control(bus::kHostedNetworkInterface, "SetKey", [&](sd_bus_message* m) {
        // The passphrase goes with its terminating NUL, as the WLAN API counts it.
        const int rc =
            sd_bus_message_append_array(m, 'y', passphrase.c_str(), passphrase.size() + 1);
        return rc < 0 ? rc : sd_bus_message_append(m, "bb", 1, 1);
    });
}

CallOutcome ServiceClient::GetKey(std::string* key, bool* isPassphrase) {
    MethodCall call{bus::kHostedNetworkInterface, "GetKey", {}};
    call.timeout = remote::kControlTimeout;
    call.interactive = true;
    std::string bytes;
    int passphrase = 0;
    CallOutcome outcome = link_->Call(call, [&](sd_bus_message* m) {
        const void* data = nullptr;
        std::size_t size = 0;
        int rc = sd_bus_message_read_array(m, 'y', &data, &size);
        if (rc >= 0) {
            bytes.assign(static_cast<const char*>(data), size);
            rc = sd_bus_message_read(m, "b", &passphrase);
        }
        return rc;
    });
    if (outcome.Ok()) {
        if (passphrase != 0 && !bytes.empty() && bytes.back() == '\0') {
            bytes.pop_back();  // a passphrase comes with its NUL, as the WLAN API counts it
        }
        *key = std::move(bytes);
        *isPassphrase = passphrase != 0;
    }
    std::fill(bytes.begin(), bytes.end(), '\0');
    return outcome;
}

CallOutcome ServiceClient::AllowMode() {
    return Control(bus::kHostedNetworkInterface, "SetModeAllowed",
                   [](sd_bus_message* m) { return sd_bus_message_append(m, "b", 1); });
}

CallOutcome ServiceClient::ForceStart() {
    return Control(bus::kHostedNetworkInterface, "ForceStart");
}

CallOutcome ServiceClient::ForceStop() {
    return Control(bus::kHostedNetworkInterface, "ForceStop");
}

CallOutcome ServiceClient::Share(const std::string& id, const char* role) {
    return Control(bus::kSharingInterface, "Enable", [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", id.c_str(), role);
    });
}

CallOutcome ServiceClient::Unshare(const std::string& id) {
    return Control(bus::kSharingInterface, "Disable",
                   [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", id.c_str()); });
}

CallOutcome ServiceClient::UnshareAll() {
    return Control(bus::kSharingInterface, "DisableAll");
}

CallOutcome ServiceClient::LastShared(std::string* id) {
    std::string out;
    CallOutcome outcome = link_->Call(Read("org.freedesktop.DBus.Properties", "Get",
                                           [](sd_bus_message* m) {
                                               return sd_bus_message_append(
                                                   m, "ss", bus::kSharingInterface, "LastShared");
                                           }),
                                      [&out](sd_bus_message* m) {
                                          const char* text = nullptr;
                                          const int rc = sd_bus_message_read(m, "v", "s", &text);
                                          out = text != nullptr ? text : "";
                                          return rc;
                                      });
    if (outcome.errorName == "org.freedesktop.DBus.Error.UnknownProperty") {
        outcome = CallOutcome{};  // an older service keeps none
    }
    if (outcome.Ok()) {
        *id = std::move(out);
    }
    return outcome;
}

CallOutcome ServiceClient::Blocked(std::vector<MacAddress>* macs) {
    return remote::RemoteAccessControl(link_).Blocked(macs);
}

CallOutcome ServiceClient::Block(const MacAddress& mac) {
    return remote::RemoteAccessControl(link_).Block(mac);
}

CallOutcome ServiceClient::Unblock(const MacAddress& mac) {
    return remote::RemoteAccessControl(link_).Unblock(mac);
}

}  // namespace qm::ctl
