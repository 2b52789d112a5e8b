// SharingApi on the real system: the network-connections library (netshell.dll) loaded from
// the system directory, the calling thread's COM apartment, and the COM sharing manager with
// every object it hands out wrapped for the seam.
#pragma once

#include "platform/sharing_api.h"

class WinSharingApi final : public SharingApi {
public:
    netcon::HMODULE LoadLibraryW(const char16_t* fileName) override;
    // A function with the seam's calling convention that calls the library's
    // NcFreeNetconProperties (a WINAPI function).
    netcon::PFN_NcFreeNetconProperties GetNcFreeNetconProperties(netcon::HMODULE module) override;
    bool FreeLibrary(netcon::HMODULE module) override;
    Win32Error LastError() override;

    HRESULT CoInitialize() override;
    void CoUninitialize() override;
    // Only the interfaces the sharing manager needs can be asked for; aggregation is refused.
    HRESULT CoCreateInstance(const qm::Guid& clsid, netcon::IUnknown* outer,
                             std::uint32_t clsContext, const qm::Guid& iid, void** object) override;
};
