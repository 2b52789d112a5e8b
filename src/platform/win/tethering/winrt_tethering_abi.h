// The few Windows Runtime interfaces the Mobile Hotspot path calls, declared by hand (the
// mingw-w64 headers have none of Windows.Networking): Microsoft's published interface ids and
// each interface's methods in vtable order, up to the last one used. IInspectable and
// IAsyncInfo come from the mingw-w64 headers. The runtime classes' names are here too.
#pragma once

#include <windows.h>

#include <asyncinfo.h>
#include <hstring.h>
#include <inspectable.h>

namespace winrt_abi {

using boolean_t = unsigned char;  // the Windows Runtime's boolean

// --- Interface ids ---
inline constexpr GUID IID_IInspectable_{
    0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// The trailing underscore keeps this name apart from the IID_IAsyncInfo that asyncinfo.h already
// declares. Being inline constexpr, the id needs no import library to supply its definition.
inline constexpr GUID IID_IAsyncInfo_{
    0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// This id and the Statics2 one below belong to activation factories, so they are requested when a
// factory is fetched by class name; instances do not answer to them.
inline constexpr GUID IID_INetworkInformationStatics{
    0x5074F851, 0x950D, 0x4165, {0x9C, 0x15, 0x36, 0x56, 0x19, 0x48, 0x1E, 0xEA}};
inline constexpr GUID IID_IConnectionProfile{
    0x71BA143C, 0x598E, 0x49D0, {0x84, 0xEB, 0x8F, 0xEB, 0xAE, 0xDC, 0xC1, 0x95}};
inline constexpr GUID IID_INetworkAdapter{
    0x3B542E03, 0x5388, 0x496C, {0xA8, 0xA3, 0xAF, 0xFD, 0x39, 0xAE, 0xC2, 0xE6}};
inline constexpr GUID IID_IHostName{
    0xBF8ECAAD, 0xED96, 0x49A7, {0x90, 0x84, 0xD4, 0x16, 0xCA, 0xE8, 0x8D, 0xCB}};
inline constexpr GUID IID_INetworkOperatorTetheringManagerStatics2{
    0x5B235412, 0x35F0, 0x49E7, {0x9B, 0x08, 0x16, 0xD2, 0x78, 0xFB, 0xAA, 0x42}};
inline constexpr GUID IID_INetworkOperatorTetheringManager{
    0xD45A8DA0, 0x0E86, 0x4D98, {0x8B, 0xA4, 0xDD, 0x70, 0xD4, 0xB7, 0x64, 0xD3}};
// The class that implements INetworkOperatorTetheringManager implements this interface as well, so
// the client list is reached by QueryInterface on a manager, not by a separate activation.
inline constexpr GUID IID_INetworkOperatorTetheringClientManager{
    0x91B14016, 0x8DCA, 0x4225, {0xBB, 0xED, 0xEE, 0xF8, 0xB8, 0xD7, 0x18, 0xD7}};
inline constexpr GUID IID_INetworkOperatorTetheringClient{
    0x709D254C, 0x595F, 0x4847, {0xBB, 0x30, 0x64, 0x69, 0x35, 0x54, 0x29, 0x18}};
inline constexpr GUID IID_INetworkOperatorTetheringAccessPointConfiguration{
    0x0BCC0284, 0x412E, 0x403D, {0xAC, 0xC6, 0xB7, 0x57, 0xE3, 0x47, 0x74, 0xA4}};
inline constexpr GUID IID_INetworkOperatorTetheringOperationResult{
    0xEBD203A1, 0x01BA, 0x476D, {0xB4, 0xB3, 0xBF, 0x3D, 0x12, 0xC8, 0xF8, 0x0C}};

// --- Runtime classes ---
inline constexpr wchar_t kNetworkInformation[] =
    L"Windows.Networking.Connectivity.NetworkInformation";
// Activation looks classes up by this full dotted name at run time, so a typing error compiles and
// only shows as a failed activation.
inline constexpr wchar_t kTetheringManager[] =
    L"Windows.Networking.NetworkOperators.NetworkOperatorTetheringManager";
// This class can be activated by name alone, without a statics interface. Such activation yields
// an IInspectable, which must then be queried for the configuration interface.
inline constexpr wchar_t kAccessPointConfiguration[] =
    L"Windows.Networking.NetworkOperators.NetworkOperatorTetheringAccessPointConfiguration";

// --- Enumerations (documented values) ---
enum TetheringCapability : INT32 { TetheringCapability_Enabled = 0 };
// get_Status reports these as a plain INT32. The underlying type is fixed, so a number outside the
// list still converts without undefined behaviour; code that switches on it needs a default
// branch.
enum TetheringOperationStatus : INT32 {
    TetheringOperationStatus_Success = 0,
    TetheringOperationStatus_Unknown = 1,
    TetheringOperationStatus_MobileBroadbandDeviceOff = 2,
    TetheringOperationStatus_WiFiDeviceOff = 3,
    TetheringOperationStatus_EntitlementCheckTimeout = 4,
    TetheringOperationStatus_EntitlementCheckFailure = 5,
    TetheringOperationStatus_OperationInProgress = 6,
    TetheringOperationStatus_BluetoothDeviceOff = 7,
    TetheringOperationStatus_NetworkLimitedConnectivity = 8,
};
// A host name object may hold a name or an address. Comparing get_Type with these values tells
// which, for example 1 before parsing text as IPv4.
enum HostNameType : INT32 {
    HostNameType_DomainName = 0,
    HostNameType_Ipv4 = 1,
    HostNameType_Ipv6 = 2,
    HostNameType_Bluetooth = 3,
};

// --- Interfaces ---
// Objects go through Release, never delete: the interfaces have no virtual destructor, as in
// the platform's own headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Windows.Foundation.Collections.IVectorView<T> for a runtime class T (its default interface).
template <typename T>
struct IVectorViewOf : public IInspectable {
    // The item comes back with a reference that the caller must release. An index at or past
    // get_Size fails instead of returning null.
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, T** item) = 0;
    // Valid indices run from 0 to size - 1. The count is unsigned, so size - 1 wraps on an empty
    // view; loop with index < size.
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOf(T* item, UINT32* index, boolean_t* found) = 0;
    // Copies what remains from start, up to capacity, and reports the number in actual: start 4
    // and capacity 10 on a view of 6 gives 2. Each copied item carries its own reference.
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, T** items,
                                              UINT32* actual) = 0;
};

// Windows.Foundation.IAsyncAction (the completion handler is not used: IAsyncInfo is polled).
struct IAsyncAction : public IInspectable {
    // The handler is typed as IUnknown because any interface pointer has the same size in the
    // call, which spares declaring the delegate type while the slot keeps its shape.
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
    // Has no output: the HRESULT itself is the outcome of the action. It may be called only once
    // the action has finished.
    virtual HRESULT STDMETHODCALLTYPE GetResults() = 0;
};

// Windows.Foundation.IAsyncOperation<T> for a runtime class T.
template <typename T>
struct IAsyncOperationOf : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
    // Occupies the same slot as IAsyncAction::GetResults but writes through a pointer, so the two
    // interfaces must not be cast to one another. Neither derives from IAsyncInfo, which has to be
    // obtained by QueryInterface.
    virtual HRESULT STDMETHODCALLTYPE GetResults(T** results) = 0;
};

// IUnknown and IInspectable take vtable slots 0 to 5, so the first method here is slot 6 and
// get_NetworkAdapterId is slot 10. Removing or reordering an earlier method would silently make
// later calls land on the wrong function.
struct INetworkAdapter : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_OutboundMaxBitsPerSecond(UINT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_InboundMaxBitsPerSecond(UINT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IanaInterfaceType(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NetworkItem(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NetworkAdapterId(GUID* value) = 0;
};

// get_NetworkAdapter has to be slot 11, so the five methods before it must stay even if nothing
// calls them. Object results typed as IInspectable hold their slots without needing further
// interfaces declared.
struct IConnectionProfile : public IInspectable {
    // The caller owns the returned HSTRING and frees it with WindowsDeleteString. An empty string
    // is represented by a null HSTRING, which is not an error.
    virtual HRESULT STDMETHODCALLTYPE get_ProfileName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNetworkConnectivityLevel(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNetworkNames(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionCost(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDataPlanStatus(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NetworkAdapter(INetworkAdapter** value) = 0;
};

struct INetworkInformationStatics : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE
    GetConnectionProfiles(IVectorViewOf<IConnectionProfile>** value) = 0;
    // Can succeed and still give a null profile when there is no internet connection, so check the
    // pointer as well as the HRESULT.
    virtual HRESULT STDMETHODCALLTYPE GetInternetConnectionProfile(IConnectionProfile** value) = 0;
};

struct IHostName : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IPInformation(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanonicalName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Type(INT32* value) = 0;
};

struct INetworkOperatorTetheringAccessPointConfiguration : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Ssid(HSTRING* value) = 0;
    // The string is only borrowed for the call; the caller still deletes its own HSTRING. Setting
    // a property changes this object alone, and the access point takes it up through
    // ConfigureAccessPointAsync.
    virtual HRESULT STDMETHODCALLTYPE put_Ssid(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Passphrase(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Passphrase(HSTRING value) = 0;
};

// A finished operation can deliver this object with a successful HRESULT although tethering
// failed, so get_Status must also equal TetheringOperationStatus_Success.
struct INetworkOperatorTetheringOperationResult : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Status(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalErrorMessage(HSTRING* value) = 0;
};

using ITetheringOperation = IAsyncOperationOf<INetworkOperatorTetheringOperationResult>;

struct INetworkOperatorTetheringManager : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_MaxClientCount(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ClientCount(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TetheringOperationalState(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentAccessPointConfiguration(
        INetworkOperatorTetheringAccessPointConfiguration** value) = 0;
    // The returned HRESULT only says whether the operation began. Configuring yields an action
    // without a result object, so its failure appears in the HRESULT of the action, unlike start
    // and stop below.
    virtual HRESULT STDMETHODCALLTYPE
    ConfigureAccessPointAsync(INetworkOperatorTetheringAccessPointConfiguration* configuration,
                              IAsyncAction** operation) = 0;
    // Three outcomes need checking in order: this call's HRESULT, the completed operation's, and
    // then the status inside its result.
    virtual HRESULT STDMETHODCALLTYPE StartTetheringAsync(ITetheringOperation** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopTetheringAsync(ITetheringOperation** operation) = 0;
};

struct INetworkOperatorTetheringClient : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_MacAddress(HSTRING* value) = 0;
    // One client can have several entries, mixing names and addresses; get_Type on each tells them
    // apart.
    virtual HRESULT STDMETHODCALLTYPE get_HostNames(IVectorViewOf<IHostName>** value) = 0;
};

struct INetworkOperatorTetheringClientManager : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE
    GetTetheringClients(IVectorViewOf<INetworkOperatorTetheringClient>** value) = 0;
};

struct INetworkOperatorTetheringManagerStatics2 : public IInspectable {
    // Zero means enabled, so initialise the output to something else: a zero left over from a
    // failed call would read as permission.
    virtual HRESULT STDMETHODCALLTYPE
    GetTetheringCapabilityFromConnectionProfile(IConnectionProfile* profile, INT32* capability) = 0;
    // The manager is bound to the profile given here, so sharing a different connection takes a
    // new manager.
    virtual HRESULT STDMETHODCALLTYPE CreateFromConnectionProfile(
        IConnectionProfile* profile, INetworkOperatorTetheringManager** manager) = 0;
};

#pragma GCC diagnostic pop

}  // namespace winrt_abi
