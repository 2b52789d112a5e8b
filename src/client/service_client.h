// Typed calls to the Quillmoor service (API version 2) over a ServiceLink, for quillmoorctl and
// the window alike. Reads wait up to kReadTimeout; changes and reading the key may make polkit
// ask for a password (the calls allow it) and wait up to kControlTimeout. Every call answers
// with a ServiceError (kind kNone when it succeeded); an out-parameter is set only then.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/service_error.h"
#include "client/service_link.h"
#include "client/service_records.h"
#include "clients/mac_address.h"

namespace qm::client {

// A read of the service's object, and a change (interactive authorisation allowed).
MethodCall ReadCall(const char* interface, const char* member,
                    std::function<int(sd_bus_message*)> append = {});
MethodCall ControlCall(const char* interface, const char* member,
                       std::function<int(sd_bus_message*)> append = {});
// org.freedesktop.DBus.Properties.GetAll of one of the service's interfaces.
MethodCall GetAllCall(const char* interface);

class ServiceClient {
public:
    // `link` must outlive this object.
    explicit ServiceClient(ServiceLink* link) : link_(link) {}

    // Everything of an interface in one call.
    ServiceError Hotspot(HotspotProperties* properties);
    ServiceError Sharing(SharingProperties* properties);
    ServiceError Clients(std::vector<ClientInfo>* clients);
    ServiceError FirewallBlockers(std::vector<FirewallBlocker>* blockers);
    // "yes", "challenge" or "no".
    ServiceError CanControl(std::string* answer);
    ServiceError Messages(std::vector<std::string>* messages);

    ServiceError Configure(const HotspotChanges& changes);
    ServiceError SetKey(const std::string& key, bool persistent);
    // The key as SetKey takes it (a passphrase, or 64 hex digits); "" when none is stored.
    ServiceError GetKey(std::string* key, bool* persistent);
    ServiceError Start(bool stay);
    ServiceError Release();
    ServiceError Stop();
    ServiceError Block(const MacAddress& mac);
    ServiceError Unblock(const MacAddress& mac);
    ServiceError FlushNeighbours();
    ServiceError Enable(const std::string& id, const char* role);
    ServiceError Disable(const std::string& id);
    ServiceError DisableAll();

    ServiceLink* Link() const { return link_; }

private:
    ServiceError Call(const MethodCall& call, const ReplyReader& read = {});

    ServiceLink* link_;
};

}  // namespace qm::client
