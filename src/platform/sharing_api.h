// Internet Connection Sharing as a seam: the COM sharing objects (sharing manager, the
// every-connection collection and its enumerator, connections, sharing configurations), the
// network-connections library's property-block free function, and the COM apartment calls.
// Interfaces, structures and constants keep the names, method order and values of the Windows
// ones, so the Windows back end wraps each real object in a thin pass-through; results are
// HRESULTs on every OS. Every object handed out carries one reference for the caller, released
// with Release(); objects are deleted when their count reaches zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/guid.h"
#include "util/hresult.h"

// Constants that the Windows headers define as macros: ours step aside when those are present.
#ifndef VARIANT_TRUE
#define VARIANT_TRUE (static_cast<std::int16_t>(-1))
#endif
#ifndef VARIANT_FALSE
#define VARIANT_FALSE (static_cast<std::int16_t>(0))
#endif
#ifndef CLSCTX_ALL
#define CLSCTX_ALL 0x17UL  // in-process server and handler, local and remote server
#endif

namespace netcon {

using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using VARIANT_BOOL = std::int16_t;
using HMODULE = void*;

enum NETCON_STATUS : std::int32_t {
    NCS_DISCONNECTED = 0,
    NCS_CONNECTING = 1,
    NCS_CONNECTED = 2,
    NCS_DISCONNECTING = 3,
    NCS_HARDWARE_NOT_PRESENT = 4,
    NCS_HARDWARE_DISABLED = 5,
    NCS_HARDWARE_MALFUNCTION = 6,
    NCS_MEDIA_DISCONNECTED = 7,
    NCS_AUTHENTICATING = 8,
    NCS_AUTHENTICATION_SUCCEEDED = 9,
    NCS_AUTHENTICATION_FAILED = 10,
    NCS_INVALID_ADDRESS = 11,
    NCS_CREDENTIALS_REQUIRED = 12,
};

enum NETCON_MEDIATYPE : std::int32_t {
    NCM_NONE = 0,
    NCM_DIRECT = 1,
    NCM_ISDN = 2,
    NCM_LAN = 3,
    NCM_PHONE = 4,  // dial-up
    NCM_TUNNEL = 5,
    NCM_PPPOE = 6,
    NCM_BRIDGE = 7,
    NCM_SHAREDACCESSHOST_LAN = 8,
    NCM_SHAREDACCESSHOST_RAS = 9,
};

// dwCharacter bits (a subset).
enum NETCON_CHARACTERISTIC_FLAGS : std::uint32_t {
    NCCF_NONE = 0x0000,
    NCCF_ALL_USERS = 0x0001,
    NCCF_SHARED = 0x0100,
    NCCF_FIREWALLED = 0x0400,
    NCCF_DEFAULT = 0x0800,
    NCCF_SHARED_PRIVATE = 0x2000,
};

enum SHARINGCONNECTIONTYPE : std::int32_t {
    ICSSHARINGTYPE_PUBLIC = 0,
    ICSSHARINGTYPE_PRIVATE = 1,
};

// A connection's properties. The block and its two texts belong to whoever handed it out and
// are released with the library's NcFreeNetconProperties, never with delete/free.
struct NETCON_PROPERTIES {
    qm::Guid guidId;
    char16_t* pszwName;        // may be null
    char16_t* pszwDeviceName;  // may be null
    NETCON_STATUS Status;
    NETCON_MEDIATYPE MediaType;
    DWORD dwCharacter;
    qm::Guid clsidThisObject;
    qm::Guid clsidUiObject;
};

static_assert(offsetof(NETCON_PROPERTIES, pszwName) == 16);
static_assert(offsetof(NETCON_PROPERTIES, Status) == 16 + 2 * sizeof(void*));
static_assert(offsetof(NETCON_PROPERTIES, clsidUiObject) == 44 + 2 * sizeof(void*));
static_assert(sizeof(NETCON_PROPERTIES) == (sizeof(void*) == 8 ? 80 : 68));

// NcFreeNetconProperties as the library exports it (one argument, no result).
using PFN_NcFreeNetconProperties = void (*)(NETCON_PROPERTIES* properties);

// COM identities.
inline constexpr qm::Guid CLSID_NetSharingManager{
    0x5C63C1AD, 0x3956, 0x4FF8, {0x84, 0x86, 0x40, 0x03, 0x47, 0x58, 0x31, 0x5B}};
inline constexpr qm::Guid IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr qm::Guid IID_INetSharingManager{
    0xC08956B7, 0x1CD3, 0x11D1, {0xB1, 0xC5, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
inline constexpr qm::Guid IID_IEnumNetSharingEveryConnection{
    0xC08956B8, 0x1CD3, 0x11D1, {0xB1, 0xC5, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
inline constexpr qm::Guid IID_INetConnection{
    0xC08956A1, 0x1CD3, 0x11D1, {0xB1, 0xC5, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
inline constexpr qm::Guid IID_INetSharingConfiguration{
    0xC08956B6, 0x1CD3, 0x11D1, {0xB1, 0xC5, 0x00, 0x80, 0x5F, 0xC1, 0x27, 0x0E}};
inline constexpr qm::Guid IID_INetSharingEveryConnectionCollection{
    0x33C4643C, 0x7811, 0x46FA, {0xA8, 0x9A, 0x76, 0x85, 0x97, 0xBD, 0x72, 0x23}};

class IUnknown {
public:
    // S_OK and one new reference in *object, or E_NOINTERFACE and null.
    virtual HRESULT QueryInterface(const qm::Guid& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;  // objects go away through Release only
};

// The part of VARIANT the enumeration uses: an empty value or an interface pointer.
enum VARENUM : std::uint16_t {
    VT_EMPTY = 0,
    VT_DISPATCH = 9,
    VT_UNKNOWN = 13,
};

struct VARIANT {
    std::uint16_t vt;
    IUnknown* punkVal;  // holds one reference when vt is VT_UNKNOWN or VT_DISPATCH
};

inline void VariantInit(VARIANT* value) {
    value->vt = VT_EMPTY;
    value->punkVal = nullptr;
}

// Releases a held interface and leaves the value empty.
inline HRESULT VariantClear(VARIANT* value) {
    if ((value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) && value->punkVal != nullptr) {
        value->punkVal->Release();
    }
    VariantInit(value);
    return S_OK;
}

class INetConnection : public IUnknown {
public:
    // *properties is freed with NcFreeNetconProperties.
    virtual HRESULT GetProperties(NETCON_PROPERTIES** properties) = 0;
};

class INetSharingConfiguration : public IUnknown {
public:
    virtual HRESULT get_SharingEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT get_SharingConnectionType(SHARINGCONNECTIONTYPE* type) = 0;
    virtual HRESULT DisableSharing() = 0;
    // The system keeps one public and one private connection: enabling another one of a type
    // switches the previous one of that type off.
    virtual HRESULT EnableSharing(SHARINGCONNECTIONTYPE type) = 0;
};

class IEnumNetSharingEveryConnection : public IUnknown {
public:
    // Fetches up to `count` connections as VT_UNKNOWN values; S_OK when all `count` came,
    // S_FALSE when fewer did (none at the end). *fetched may be null when count is 1.
    virtual HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;
};

class INetSharingEveryConnectionCollection : public IUnknown {
public:
    // An enumerator object, to be queried for IID_IEnumNetSharingEveryConnection.
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
};

class INetSharingManager : public IUnknown {
public:
    virtual HRESULT get_SharingInstalled(VARIANT_BOOL* installed) = 0;
    virtual HRESULT get_EnumEveryConnection(INetSharingEveryConnectionCollection** collection) = 0;
    virtual HRESULT get_INetSharingConfigurationForINetConnection(
        INetConnection* connection, INetSharingConfiguration** configuration) = 0;
};

}  // namespace netcon

// The process-level calls around the sharing objects: the network-connections library
// binding, the calling thread's COM apartment and the creation of the sharing manager.
class SharingApi {
public:
    virtual ~SharingApi() = default;

    // LoadLibraryW: the module, or null with the reason in LastError().
    virtual netcon::HMODULE LoadLibraryW(const char16_t* fileName) = 0;
    // GetProcAddress of "NcFreeNetconProperties": the function, or null with the reason in
    // LastError(). Valid until the module is freed.
    virtual netcon::PFN_NcFreeNetconProperties GetNcFreeNetconProperties(
        netcon::HMODULE module) = 0;
    virtual bool FreeLibrary(netcon::HMODULE module) = 0;
    // GetLastError on the calling thread after a failed LoadLibraryW or lookup.
    virtual Win32Error LastError() = 0;

    // CoInitialize (single-threaded apartment): S_OK the first time on a thread, S_FALSE when
    // the thread's apartment is already initialised (still to be balanced), or a failure.
    virtual HRESULT CoInitialize() = 0;
    virtual void CoUninitialize() = 0;
    // CoCreateInstance: S_OK and one reference in *object, or a failure and null.
    virtual HRESULT CoCreateInstance(const qm::Guid& clsid, netcon::IUnknown* outer,
                                     std::uint32_t clsContext, const qm::Guid& iid,
                                     void** object) = 0;
};
