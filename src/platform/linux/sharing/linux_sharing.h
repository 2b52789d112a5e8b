// The sharing objects on Linux in process: the machine's network interfaces as connections
// (loopback left out) and after them the two automatic choices (the connection the system uses;
// the same only through a VPN), their sharing backed by SharingEngine.
#pragma once

#include <memory>

#include "platform/linux/common/name_uuid.h"
#include "platform/linux/sharing/connection_source.h"
#include "platform/linux/sharing/sharing_engine.h"
#include "platform/linux/sharing/sharing_objects.h"
#include "platform/linux/sharing/upstream.h"

namespace qm::lnx {

// The interfaces as connections, keyed by interface name, and the automatic choices under their
// own keys (upstream.h); roles from the engine.
class LinuxConnections final : public ConnectionSource {
public:
    explicit LinuxConnections(std::shared_ptr<SharingEngine> engine) : engine_(std::move(engine)) {}

    bool Installed() override;
    HRESULT List(std::vector<ConnectionRecord>* connections) override;
    HRESULT Describe(const std::string& key, ConnectionRecord* connection) override;
    HRESULT QueryRole(const std::string& key, ShareRole* role) override;
    HRESULT Enable(const std::string& key, ShareRole role) override;
    HRESULT Disable(const std::string& key) override;

private:
    std::shared_ptr<SharingEngine> engine_;
};

class LinuxSharing final : public SharingObjects {
public:
    explicit LinuxSharing(std::shared_ptr<SharingEngine> engine)
        : SharingObjects(std::make_shared<LinuxConnections>(std::move(engine))) {}
};

// The connection description of interface `link` as the sharing objects give it.
struct ConnectionFacts {
    qm::Guid guid;
    netcon::NETCON_MEDIATYPE mediaType = netcon::NCM_NONE;
    netcon::NETCON_STATUS status = netcon::NCS_DISCONNECTED;
    std::string deviceName;
};
ConnectionFacts DescribeLink(const LinkInfo& link);

// The automatic choice `mode` as a connection when `upstream` carries the traffic: connected
// while it lets the clients out, its device the interface it goes out by.
ConnectionRecord AutomaticRecord(UpstreamMode mode, const Upstream& upstream);

}  // namespace qm::lnx
