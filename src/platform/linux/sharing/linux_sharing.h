// The sharing objects on Linux: the machine's network interfaces as connections (loopback
// left out), their sharing configurations backed by SharingEngine, and the process-level calls
// (the network-connections library binding and the apartment) as bookkeeping only.
#pragma once

#include <memory>
#include <mutex>

#include "platform/linux/common/name_uuid.h"
#include "platform/linux/sharing/sharing_engine.h"
#include "platform/sharing_api.h"

namespace qm::lnx {

class LinuxSharing final : public SharingApi {
public:
    explicit LinuxSharing(std::shared_ptr<SharingEngine> engine);
    ~LinuxSharing() override;

    netcon::HMODULE LoadLibraryW(const char16_t* fileName) override;
    netcon::PFN_NcFreeNetconProperties GetNcFreeNetconProperties(netcon::HMODULE module) override;
    bool FreeLibrary(netcon::HMODULE module) override;
    Win32Error LastError() override;
    HRESULT CoInitialize() override;
    void CoUninitialize() override;
    HRESULT CoCreateInstance(const qm::Guid& clsid, netcon::IUnknown* outer,
                             std::uint32_t clsContext, const qm::Guid& iid, void** object) override;

    // Sharing objects handed out and not yet released to zero (all instances).
    static int LiveObjects();

private:
    std::shared_ptr<SharingEngine> engine_;
    std::mutex lock_;
    int loadedModules_ = 0;
    char moduleToken_ = 0;  // its address is the module handle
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
