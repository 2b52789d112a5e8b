/*
 * Keeps a loaded library and the function looked up in it together, so that one object at a time
 * is responsible for unloading. Load fills the pair or leaves neither, Unload empties it, and a
 * move hands it over and leaves the source empty, so the source's destructor frees nothing.
 */
#include "ics/netshell_binding.h"

#include <utility>

namespace {

// The calling thread's last error as an HRESULT; a failure even when no code was set.
HRESULT LastErrorResult(SharingApi& api) {
    const Win32Error error = api.LastError();
    // HRESULT_FROM_WIN32(0) is S_OK, which would let a failed load pass as a success.
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

}  // namespace

NetshellBinding::NetshellBinding(NetshellBinding&& other) noexcept
    : api_(std::exchange(other.api_, nullptr)),
      netshellModule_(std::exchange(other.netshellModule_, nullptr)),
      pfnNcFreeNetconProperties_(std::exchange(other.pfnNcFreeNetconProperties_, nullptr)),
      netshellLoaded_(std::exchange(other.netshellLoaded_, false)) {}

NetshellBinding& NetshellBinding::operator=(NetshellBinding&& other) noexcept {
    if (this != &other) {
        // The library held so far must be freed first, since its handle is overwritten below.
        Unload();
        api_ = std::exchange(other.api_, nullptr);
        netshellModule_ = std::exchange(other.netshellModule_, nullptr);
        pfnNcFreeNetconProperties_ = std::exchange(other.pfnNcFreeNetconProperties_, nullptr);
        netshellLoaded_ = std::exchange(other.netshellLoaded_, false);
    }
    return *this;
}

HRESULT NetshellBinding::Load(SharingApi& api) {
    Unload();
    api_ = &api;
    netshellModule_ = api.LoadLibraryW(u"netshell.dll");
    if (netshellModule_ == nullptr) {
        return LastErrorResult(api);
    }
    netshellLoaded_ = true;
    pfnNcFreeNetconProperties_ = api.GetNcFreeNetconProperties(netshellModule_);
    if (pfnNcFreeNetconProperties_ == nullptr) {
        // Read before Unload, because FreeLibrary may change the thread's last error.
        const HRESULT hr = LastErrorResult(api);
        Unload();
        return hr;
    }
    return S_OK;
}

void NetshellBinding::Unload() {
    pfnNcFreeNetconProperties_ = nullptr;
    if (netshellLoaded_ && api_ != nullptr) {
        api_->FreeLibrary(netshellModule_);
    }
    netshellModule_ = nullptr;
    netshellLoaded_ = false;
}
