/*
 * Connects the seam's sharing calls to Windows. Most methods only forward; the work is in the free
 * function and in object creation. The core gets a plain function pointer with no place for a
 * module, so the library's own function is kept in process-wide globals under g_bindingLock. The
 * expected order is to load the library, get the function, use it, then free the library.
 */
#include <windows.h>

#include <netcon.h>
#include <objbase.h>

#include "platform/win/sharing/win_sharing_api.h"

#include <mutex>

#include "platform/win/common/proc_address.h"
#include "platform/win/sharing/com_wrappers.h"

namespace {

using PFN_RealNcFreeNetconProperties = void(WINAPI*)(::NETCON_PROPERTIES* properties);

// The library's function and the module it came from: one binding for the whole process.
std::mutex g_bindingLock;
HMODULE g_bindingModule = nullptr;
PFN_RealNcFreeNetconProperties g_ncFreeNetconProperties = nullptr;

// Does nothing when no library is bound, so blocks have to be freed before FreeLibrary clears the
// binding.
void FreeNetconPropertiesThunk(netcon::NETCON_PROPERTIES* properties) {
    PFN_RealNcFreeNetconProperties function = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_bindingLock);
        function = g_ncFreeNetconProperties;
    }
    if (function != nullptr && properties != nullptr) {
        function(reinterpret_cast<::NETCON_PROPERTIES*>(properties));
    }
}

}  // namespace

netcon::HMODULE WinSharingApi::LoadLibraryW(const char16_t* fileName) {
    return winplat::LoadSystemLibrary(reinterpret_cast<const wchar_t*>(fileName));
}

netcon::PFN_NcFreeNetconProperties WinSharingApi::GetNcFreeNetconProperties(
    netcon::HMODULE module) {
    const auto library = static_cast<HMODULE>(module);
    const auto function =
        winplat::ProcAddress<PFN_RealNcFreeNetconProperties>(library, "NcFreeNetconProperties");
    if (function == nullptr) {
        return nullptr;  // GetLastError tells why
    }
    std::lock_guard<std::mutex> guard(g_bindingLock);
    // A later successful call replaces the binding for everyone, including holders of a thunk
    // pointer handed out before.
    g_bindingModule = library;
    g_ncFreeNetconProperties = function;
    return &FreeNetconPropertiesThunk;
}

bool WinSharingApi::FreeLibrary(netcon::HMODULE module) {
    const auto library = static_cast<HMODULE>(module);
    {
        std::lock_guard<std::mutex> guard(g_bindingLock);
        // The binding is cleared before the module is let go, and only when it came from this
        // module; freeing another library leaves the thunk working.
        if (library == g_bindingModule) {
            g_bindingModule = nullptr;
            g_ncFreeNetconProperties = nullptr;
        }
    }
    return library != nullptr && ::FreeLibrary(library) != FALSE;
}

Win32Error WinSharingApi::LastError() {
    return GetLastError();
}

HRESULT WinSharingApi::CoInitialize() {
    // Puts the thread in a single-threaded apartment. S_FALSE, given when it already is in one,
    // also has to be matched by CoUninitialize.
    return ::CoInitialize(nullptr);
}

void WinSharingApi::CoUninitialize() {
    ::CoUninitialize();
}

HRESULT WinSharingApi::CoCreateInstance(const qm::Guid& clsid, netcon::IUnknown* outer,
                                        std::uint32_t clsContext, const qm::Guid& iid,
                                        void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    void* real = nullptr;
    const HRESULT hr = ::CoCreateInstance(winsharing::ToGuid(clsid), nullptr, clsContext,
                                          winsharing::ToGuid(iid), &real);
    if (FAILED(hr)) {
        return hr;
    }
    if (real == nullptr) {
        return E_POINTER;
    }
    // An iid that WrapInterface does not know ends in E_NOINTERFACE here, although the real object
    // was created; WrapInterface releases it.
    return winsharing::WrapInterface(iid, real, object);
}
