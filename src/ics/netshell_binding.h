// The binding to the network-connections library and its property-block free function.
#pragma once

#include "platform/sharing_api.h"

class NetshellBinding {
public:
    NetshellBinding() = default;
    NetshellBinding(NetshellBinding&& other) noexcept;
    NetshellBinding& operator=(NetshellBinding&& other) noexcept;
    NetshellBinding(const NetshellBinding&) = delete;
    NetshellBinding& operator=(const NetshellBinding&) = delete;
    ~NetshellBinding() { Unload(); }

    // Loads "netshell.dll" and looks up NcFreeNetconProperties. On failure the result is the
    // last error as an HRESULT and nothing stays loaded.
    HRESULT Load(SharingApi& api);
    // Forgets the function and frees the library, if loaded.
    void Unload();

    bool loaded() const { return netshellLoaded_; }
    netcon::PFN_NcFreeNetconProperties freeProperties() const { return pfnNcFreeNetconProperties_; }

private:
    SharingApi* api_ = nullptr;
    netcon::HMODULE netshellModule_ = nullptr;
    netcon::PFN_NcFreeNetconProperties pfnNcFreeNetconProperties_ = nullptr;
    bool netshellLoaded_ = false;
};
