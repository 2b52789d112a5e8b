// The sharing objects on Linux in process: the machine's network interfaces as connections
// (loopback left out), their sharing backed by SharingEngine.
#pragma once

#include <memory>

#include "platform/linux/common/name_uuid.h"
#include "platform/linux/sharing/connection_source.h"
#include "platform/linux/sharing/sharing_engine.h"
#include "platform/linux/sharing/sharing_objects.h"

namespace qm::lnx {

// The interfaces as connections, keyed by interface name; roles from the engine.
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

}  // namespace qm::lnx
