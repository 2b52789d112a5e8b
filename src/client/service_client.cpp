/*
 * Builds a MethodCall for each typed request, sends it over the link and waits there until the
 * outcome comes back as a ServiceError. A read also passes a reader, which runs on the link's
 * thread and fills a local object; that object goes to the caller's out-parameter only after
 * success, so a failure leaves the caller's value alone. The lambdas may capture locals and
 * arguments by reference because ServiceLink::Call does not return while they can still run.
 */
#include "client/service_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "client/call_timeouts.h"
#include "service/api/bus_names.h"

namespace qm::client {
namespace {

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// The lambda keeps its own copy of the text, so the returned function does not depend on how long
// the caller's string lives.
std::function<int(sd_bus_message*)> OneText(const std::string& text) {
    return [text](sd_bus_message* m) { return sd_bus_message_append(m, "s", text.c_str()); };
}

}  // namespace

MethodCall ReadCall(const char* interface, const char* member,
                    std::function<int(sd_bus_message*)> append) {
    MethodCall call{interface, member, std::move(append)};
    // Sets only the timeout; the interactive flag stays at MethodCall's default, unlike in
    // ControlCall.
    call.timeout = kReadTimeout;
    return call;
}

MethodCall ControlCall(const char* interface, const char* member,
                       std::function<int(sd_bus_message*)> append) {
    MethodCall call{interface, member, std::move(append)};
    call.timeout = kControlTimeout;
    // Lets the message carry D-Bus's flag for interactive authorisation, which CallAsync sets on
    // it. The longer timeout goes with this, as a person may have to answer first.
    call.interactive = true;
    return call;
}

MethodCall GetAllCall(const char* interface) {
    // Only the pointer is captured, so the interface name must last until the message is built.
    // The bus:: constants passed in this file do.
    return ReadCall(kProperties, "GetAll", [interface](sd_bus_message* m) {
        return sd_bus_message_append(m, "s", interface);
    });
}

ServiceError ServiceClient::Call(const MethodCall& call, const ReplyReader& read) {
    // A client made with a null link answers every call with an error instead of dereferencing it.
    if (link_ == nullptr) {
        return ErrorOf(CallOutcome::FromErrno(-ENOTCONN));
    }
    return ErrorOf(link_->Call(call, read));
}

ServiceError ServiceClient::Hotspot(HotspotProperties* properties) {
    HotspotProperties read;
    ServiceError error = Call(GetAllCall(bus::kHotspotInterface), [&read](sd_bus_message* m) {
        Dictionary d;
        const int rc = ReadDictionary(m, &d);
        // Three results: a read error goes on unchanged, a dictionary the record accepts gives 0,
        // and one it rejects gives -EBADMSG, which reaches the caller as kBadReply.
        return rc < 0 ? rc : ApplyHotspotProperties(d, &read) ? 0 : -EBADMSG;
    });
    if (error.Ok()) {
        *properties = std::move(read);
    }
    return error;
}

ServiceError ServiceClient::Sharing(SharingProperties* properties) {
    SharingProperties read;
    ServiceError error = Call(GetAllCall(bus::kSharingInterface), [&read](sd_bus_message* m) {
        Dictionary d;
        const int rc = ReadDictionary(m, &d);
        // As in Hotspot: a dictionary that was read but does not fit the record becomes -EBADMSG.
        return rc < 0 ? rc : ApplySharingProperties(d, &read) ? 0 : -EBADMSG;
    });
    if (error.Ok()) {
        *properties = std::move(read);
    }
    return error;
}

// An aa{sv} reply whose every entry `parse` must take.
template <typename Record>
int ReadRecords(sd_bus_message* m, bool (*parse)(const Dictionary&, Record*),
                std::vector<Record>* out) {
    // The whole list is read before the first record is parsed. An empty list is a success that
    // leaves *out empty.
    DictionaryList list;
    const int rc = ReadDictionaryList(m, &list);
    if (rc < 0) {
        return rc;
    }
    for (const Dictionary& entry : list) {
        // A new record for each entry, so a key absent from one entry cannot show the value of the
        // entry before it.
        Record record;
        if (!parse(entry, &record)) {
            // One entry that does not parse fails the whole reply. With three entries of which the
            // second is bad, *out already holds the first; the callers pass a local vector and
            // drop it on error.
            return -EBADMSG;
        }
        out->push_back(std::move(record));
    }
    return 0;
}

ServiceError ServiceClient::Clients(std::vector<ClientInfo>* clients) {
    std::vector<ClientInfo> read;
    ServiceError error =
        Call(ReadCall(bus::kHotspotInterface, "GetClients"),
             [&read](sd_bus_message* m) { return ReadRecords(m, &ParseClient, &read); });
    if (error.Ok()) {
        *clients = std::move(read);
    }
    return error;
}

ServiceError ServiceClient::FirewallBlockers(std::vector<FirewallBlocker>* blockers) {
    std::vector<FirewallBlocker> read;
    ServiceError error =
        Call(ReadCall(bus::kSharingInterface, "GetFirewallBlockers"),
             [&read](sd_bus_message* m) { return ReadRecords(m, &ParseFirewallBlocker, &read); });
    if (error.Ok()) {
        *blockers = std::move(read);
    }
    return error;
}

ServiceError ServiceClient::CanControl(std::string* answer) {
    std::string read;
    ServiceError error =
        Call(ReadCall(bus::kServiceInterface, "CanControl"), [&read](sd_bus_message* m) {
            // The text read belongs to the message, so it is copied here, while the reply still
            // exists. If the read fails, text stays null, read becomes "" and the negative rc
            // reports the failure.
            const char* text = nullptr;
            const int rc = sd_bus_message_read(m, "s", &text);
            read = text != nullptr ? text : "";
            return rc;
        });
    if (error.Ok()) {
        *answer = std::move(read);
    }
    return error;
}

ServiceError ServiceClient::Messages(std::vector<std::string>* messages) {
    std::vector<std::string> read;
    ServiceError error =
        Call(ReadCall(bus::kServiceInterface, "GetMessages"), [&read](sd_bus_message* m) {
            char** strv = nullptr;
            // Unlike a plain "s" read, this hands over allocated memory: each string and then the
            // array must be freed. The loop also accepts a null array, and free does nothing on
            // null.
            const int rc = sd_bus_message_read_strv(m, &strv);
            for (char** s = strv; s != nullptr && *s != nullptr; ++s) {
                read.emplace_back(*s);
                free(*s);
            }
            free(strv);
            return rc;
        });
    if (error.Ok()) {
        *messages = std::move(read);
    }
    return error;
}

ServiceError ServiceClient::Configure(const HotspotChanges& changes) {
    // Built once on the calling thread and kept in a local, as the append function holds only a
    // reference to it.
    const Dictionary settings = changes.ToDictionary();
    return Call(ControlCall(bus::kHotspotInterface, "Configure", [&settings](sd_bus_message* m) {
        return AppendDictionary(m, settings);
    }));
}

ServiceError ServiceClient::SetKey(const std::string& key, bool persistent) {
    return Call(
        ControlCall(bus::kHotspotInterface, "SetKey", [&key, persistent](sd_bus_message* m) {
            // sd-bus takes a "b" argument as an int, hence the 1 or 0 in place of the bool.
            return sd_bus_message_append(m, "sb", key.c_str(), persistent ? 1 : 0);
        }));
}

ServiceError ServiceClient::GetKey(std::string* key, bool* persistent) {
    std::string read;
    // An int because sd-bus stores a whole int for "b"; a bool would be too small for what it
    // writes.
    int kept = 0;
    // Sent as a control call although it changes nothing, because handing out the key may need
    // authorisation.
    ServiceError error =
        Call(ControlCall(bus::kHotspotInterface, "GetKey"), [&read, &kept](sd_bus_message* m) {
            const char* text = nullptr;
            const int rc = sd_bus_message_read(m, "sb", &text, &kept);
            read = text != nullptr ? text : "";
            return rc;
        });
    if (error.Ok()) {
        *key = read;
        *persistent = kept != 0;
    }
    std::fill(read.begin(), read.end(), '\0');
    return error;
}

ServiceError ServiceClient::Start(bool stay) {
    return Call(ControlCall(bus::kHotspotInterface, "Start", [stay](sd_bus_message* m) {
        return sd_bus_message_append(m, "b", stay ? 1 : 0);
    }));
}

ServiceError ServiceClient::Release() {
    // With no append function CallAsync sends the message without arguments.
    return Call(ControlCall(bus::kHotspotInterface, "Release"));
}

ServiceError ServiceClient::Stop() {
    return Call(ControlCall(bus::kHotspotInterface, "Stop"));
}

ServiceError ServiceClient::Block(const MacAddress& mac) {
    // The address travels as a single string argument, in the form MacColonText gives it.
    return Call(ControlCall(bus::kHotspotInterface, "Block", OneText(MacColonText(mac))));
}

ServiceError ServiceClient::Unblock(const MacAddress& mac) {
    return Call(ControlCall(bus::kHotspotInterface, "Unblock", OneText(MacColonText(mac))));
}

ServiceError ServiceClient::FlushNeighbours() {
    return Call(ControlCall(bus::kHotspotInterface, "FlushNeighbours"));
}

ServiceError ServiceClient::Enable(const std::string& id, const char* role) {
    // The id is captured by reference and the role as a bare pointer; both belong to the caller
    // and must stay valid until this call returns.
    return Call(ControlCall(bus::kSharingInterface, "Enable", [&id, role](sd_bus_message* m) {
        return sd_bus_message_append(m, "ss", id.c_str(), role);
    }));
}

ServiceError ServiceClient::Disable(const std::string& id) {
    return Call(ControlCall(bus::kSharingInterface, "Disable", OneText(id)));
}

ServiceError ServiceClient::DisableAll() {
    return Call(ControlCall(bus::kSharingInterface, "DisableAll"));
}

}  // namespace qm::client
