// An in-memory Internet Connection Sharing service: the PC's network connections, the sharing
// state the system keeps (at most one public and one private connection), the sharing objects
// handed out through SharingApi, and the controls tests and the simulated mode use to drive it:
// add or remove connections, inject failures into named calls, and count every object,
// property block, library binding and apartment that is still outstanding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sharing_api.h"

// The calls a fault can be injected into.
enum class SharingCall : int {
    LoadLibraryW,
    GetNcFreeNetconProperties,
    CoInitialize,
    CoCreateInstance,
    QueryInterface,
    get_SharingInstalled,
    get_EnumEveryConnection,
    get_INetSharingConfigurationForINetConnection,
    get__NewEnum,
    Next,
    Reset,
    GetProperties,
    get_SharingEnabled,
    get_SharingConnectionType,
    DisableSharing,
    EnableSharing,
};
inline constexpr int kSharingCallCount = static_cast<int>(SharingCall::EnableSharing) + 1;

// One network connection of the simulated PC.
struct SimConnection {
    qm::Guid guid;
    std::optional<std::u16string> name;        // none: the connection reports a null name
    std::optional<std::u16string> deviceName;  // none: a null device name
    netcon::NETCON_MEDIATYPE mediaType = netcon::NCM_LAN;
    netcon::NETCON_STATUS status = netcon::NCS_CONNECTED;
    netcon::DWORD characteristics = netcon::NCCF_NONE;
};

// Which connection the system shares which way, as it keeps it.
struct SimSharingState {
    std::optional<qm::Guid> publicConnection;
    std::optional<qm::Guid> privateConnection;
};

namespace simsharing {
struct State;
}

class SimSharing final : public SharingApi {
public:
    SimSharing();
    ~SimSharing() override;
    SimSharing(const SimSharing&) = delete;
    SimSharing& operator=(const SimSharing&) = delete;

    // ---- The system's connections, in enumeration order.
    // False (nothing added) when a connection with that GUID exists already.
    bool AddConnection(const SimConnection& connection);
    // Removes the connection and its sharing; objects still held for it then fail their calls.
    bool RemoveConnection(const qm::Guid& guid);
    bool SetConnectionStatus(const qm::Guid& guid, netcon::NETCON_STATUS status);
    std::vector<SimConnection> Connections() const;
    // A few typical connections (Ethernet, Wi-Fi, a dial-up and a disconnected adapter).
    void AddDemoConnections();
    // The hosted network's virtual adapter as the connection list shows it once it started.
    static SimConnection HostedNetworkAdapter(const qm::Guid& adapterGuid);

    // ---- Sharing state. Whether sharing is installed at all (default true).
    void SetSharingInstalled(bool installed);
    bool SharingInstalled() const;
    // Shares a connection as if another program did, with the system's rule (a second public
    // or private connection switches the previous one of that type off). False when unknown.
    bool ShareConnection(const qm::Guid& guid, netcon::SHARINGCONNECTIONTYPE type);
    bool UnshareConnection(const qm::Guid& guid);
    SimSharingState SharingState() const;

    // ---- Faults. The nth call (1 = the next one) of `call` from now returns `result` without
    // doing anything else. For CoInitialize a success code such as S_FALSE still counts as an
    // initialisation of the apartment, as the system's does.
    void FailCall(SharingCall call, int nth, HRESULT result);
    // The nth LoadLibraryW or GetNcFreeNetconProperties fails with `lastError`.
    void FailBinding(SharingCall call, int nth, Win32Error lastError);
    // Injected failures of `call` that fired, and of all calls; armed ones that did not fire.
    int FaultsFired(SharingCall call) const;
    int FaultsFired() const;
    int FaultsPending() const;
    void ClearFaults();
    // Calls of `call` made so far (injected failures included).
    int CallCount(SharingCall call) const;
    // Runs `hook` once, inside the next Reset of an enumerator, before the enumeration restarts
    // (the enumerator then sees the connections as the hook left them).
    void OnNextReset(std::function<void(SimSharing&)> hook);

    // ---- Accounting: what callers got and have not given back yet.
    int LiveObjects() const;                // sharing objects not yet released to zero
    int OutstandingPropertyBlocks() const;  // property blocks not yet freed
    int LoadedModules() const;              // LoadLibraryW not yet balanced by FreeLibrary
    int ApartmentDepth() const;             // CoInitialize not yet balanced, all threads
    // Misuses seen: unbalanced CoUninitialize or FreeLibrary, freeing an unknown block or
    // freeing one twice, freeing after the library was unloaded.
    int Misuses() const;

    // ---- SharingApi
    netcon::HMODULE LoadLibraryW(const char16_t* fileName) override;
    netcon::PFN_NcFreeNetconProperties GetNcFreeNetconProperties(netcon::HMODULE module) override;
    bool FreeLibrary(netcon::HMODULE module) override;
    Win32Error LastError() override;
    HRESULT CoInitialize() override;
    void CoUninitialize() override;
    HRESULT CoCreateInstance(const qm::Guid& clsid, netcon::IUnknown* outer,
                             std::uint32_t clsContext, const qm::Guid& iid, void** object) override;

private:
    std::shared_ptr<simsharing::State> state_;
};
