// The sharing objects of the SharingApi seam over a ConnectionSource: the sharing manager, the
// every-connection collection and its enumerator, connections and their sharing
// configurations, with COM-style reference counting; and the process-level calls (the
// network-connections library binding, the apartment) as bookkeeping only, since there is no
// such library here.
#pragma once

#include <memory>
#include <mutex>

#include "platform/linux/sharing/connection_source.h"
#include "platform/sharing_api.h"

namespace qm::lnx {

class SharingObjects : public SharingApi {
public:
    explicit SharingObjects(std::shared_ptr<ConnectionSource> source);
    ~SharingObjects() override;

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
    std::shared_ptr<ConnectionSource> source_;
    std::mutex lock_;
    int loadedModules_ = 0;
    char moduleToken_ = 0;  // its address is the module handle
};

}  // namespace qm::lnx
