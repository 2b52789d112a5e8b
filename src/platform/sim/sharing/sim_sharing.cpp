/*
 * Simulates connection sharing together with the COM start-up and library loading needed to reach
 * it. SimSharing keeps its data in a State held by shared pointer, which it also passes to the
 * manager objects it creates, so that data can outlive it. Calls that can be made to fail pass
 * through State::Enter first, which counts them and may hand back an injected error. Enter takes
 * the state's lock itself, while the helpers ending in Locked expect the caller to hold it.
 * Library calls report errors through a per-thread last error, COM calls through their HRESULT.
 */
#include "platform/sim/sharing/sim_sharing.h"

#include <algorithm>
#include <utility>

#include "platform/sim/sharing/sim_sharing_objects.h"
#include "platform/sim/sharing/sim_sharing_state.h"

namespace simsharing {

// Call without the lock held: it is a plain mutex and is taken here. A returned value is the error
// the caller must report instead of doing its work; nothing means carry on.
std::optional<std::uint32_t> State::Enter(SharingCall call) {
    const auto slot = static_cast<std::size_t>(call);
    std::lock_guard<std::mutex> guard(lock);
    ++calls[slot];
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        // Each queued fault for this call counts down until one reaches zero; that one is removed
        // and ends the loop, so faults behind it are not counted down by this call. With nth 2 and
        // then nth 3 queued, call 2 fires the first and leaves the second at 2, which then fires
        // on call 4.
        if (it->call == call && --it->remaining == 0) {
            const std::uint32_t value = it->value;
            faults.erase(it);
            ++fired[slot];
            return value;
        }
    }
    return std::nullopt;
}

// The pointer leads into the list itself, so use it only while the lock is held and before
// connections are added or removed.
ConnectionRecord* State::FindLocked(std::uint64_t id) {
    for (ConnectionRecord& record : connections) {
        if (record.id == id) {
            return &record;
        }
    }
    return nullptr;
}

ConnectionRecord* State::FindLocked(const qm::Guid& guid) {
    for (ConnectionRecord& record : connections) {
        if (record.connection.guid == guid) {
            return &record;
        }
    }
    return nullptr;
}

// Keeps at most one shared connection per type: sharing B as public ends A's public sharing but
// leaves a private one alone. A record has a single type, so sharing the public connection as
// private leaves no public one.
void State::ShareLocked(ConnectionRecord& record, netcon::SHARINGCONNECTIONTYPE type) {
    for (ConnectionRecord& other : connections) {
        if (&other != &record && other.shared && other.type == type) {
            other.shared = false;
        }
    }
    record.shared = true;
    record.type = type;
}

}  // namespace simsharing

namespace {

// Kept per thread, as Windows does, so a failure on one thread does not overwrite another's error.
// Successful calls leave the old value in place.
thread_local Win32Error t_lastError = ERROR_SUCCESS;

// CO_E_NOTINITIALIZED and CLASS_E_NOAGGREGATION.
constexpr HRESULT kNotInitialized = QM_HR(0x800401F0);
constexpr HRESULT kNoAggregation = QM_HR(0x80040110);

// Ignores case for ASCII letters only and needs two non-null strings. The end is compared like any
// character, so "netshell" fails against "netshell.dll" where its zero meets the dot, and neither
// string is read past its end.
bool SameFileName(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        const auto lower = [](char16_t c) {
            return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
        };
        if (lower(*a) != lower(*b)) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

// The same n gives the same GUID, so a second AddDemoConnections adds no connection that is still
// listed. For n = 3 the first field is 0x5111A003 and the last byte is 3.
qm::Guid DemoGuid(std::uint32_t n) {
    return qm::Guid{0x5111A000u + n,
                    0x0C05,
                    0x4D1E,
                    {0x9A, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(n)}};
}

}  // namespace

using simsharing::ConnectionRecord;

SimSharing::SimSharing() : state_(std::make_shared<simsharing::State>()) {
    state_->owner = this;
    // The count of unknown frees belongs to the whole process; this baseline lets Misuses leave
    // out those from before this object.
    state_->unknownFreesAtStart = simsharing::UnknownBlockFrees();
}

SimSharing::~SimSharing() {
    std::lock_guard<std::mutex> guard(state_->lock);
    // The state may live on in objects that hold it, so the way back to this object is cut under
    // the lock.
    state_->owner = nullptr;
    state_->resetHook = nullptr;
}

bool SimSharing::AddConnection(const SimConnection& connection) {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->FindLocked(connection.guid) != nullptr) {
        return false;
    }
    ConnectionRecord record;
    // Ids come from a running counter, so an id kept from a removed connection does not match the
    // same GUID when it is added again.
    record.id = state_->nextId++;
    record.connection = connection;
    state_->connections.push_back(std::move(record));
    return true;
}

bool SimSharing::RemoveConnection(const qm::Guid& guid) {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto& list = state_->connections;
    auto it = std::find_if(list.begin(), list.end(), [&](const ConnectionRecord& record) {
        return record.connection.guid == guid;
    });
    if (it == list.end()) {
        return false;
    }
    // The sharing flag lives in the record, so removing a connection ends its sharing as well.
    list.erase(it);
    return true;
}

bool SimSharing::SetConnectionStatus(const qm::Guid& guid, netcon::NETCON_STATUS status) {
    std::lock_guard<std::mutex> guard(state_->lock);
    ConnectionRecord* record = state_->FindLocked(guid);
    if (record == nullptr) {
        return false;
    }
    record->connection.status = status;
    return true;
}

std::vector<SimConnection> SimSharing::Connections() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    std::vector<SimConnection> result;
    for (const ConnectionRecord& record : state_->connections) {
        result.push_back(record.connection);
    }
    return result;
}

void SimSharing::AddDemoConnections() {
    using namespace netcon;
    // AddConnection takes the lock each time, so this method must not hold it.
    AddConnection({DemoGuid(1), u"Ethernet", u"Intel(R) Ethernet Connection I219-LM", NCM_LAN,
                   NCS_CONNECTED, NCCF_ALL_USERS});
    AddConnection({DemoGuid(2), u"Wi-Fi", u"Intel(R) Wi-Fi 6 AX201 160MHz", NCM_LAN, NCS_CONNECTED,
                   NCCF_ALL_USERS});
    AddConnection({DemoGuid(3), u"Ethernet 2", u"Realtek USB GbE Family Controller", NCM_LAN,
                   NCS_MEDIA_DISCONNECTED, NCCF_ALL_USERS});
    AddConnection({DemoGuid(4), u"Broadband Connection", u"WAN Miniport (PPPOE)", NCM_PPPOE,
                   NCS_DISCONNECTED, NCCF_NONE});
    AddConnection({DemoGuid(5), u"Dial-up Connection", u"Conexant USB CX93010 ACF Modem", NCM_PHONE,
                   NCS_DISCONNECTED, NCCF_NONE});
}

SimConnection SimSharing::HostedNetworkAdapter(const qm::Guid& adapterGuid) {
    return {
        adapterGuid,     u"Local Area Connection* 12", u"Microsoft Hosted Network Virtual Adapter",
        netcon::NCM_LAN, netcon::NCS_CONNECTED,        netcon::NCCF_ALL_USERS};
}

void SimSharing::SetSharingInstalled(bool installed) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->sharingInstalled = installed;
}

bool SimSharing::SharingInstalled() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->sharingInstalled;
}

bool SimSharing::ShareConnection(const qm::Guid& guid, netcon::SHARINGCONNECTIONTYPE type) {
    std::lock_guard<std::mutex> guard(state_->lock);
    ConnectionRecord* record = state_->FindLocked(guid);
    if (record == nullptr) {
        return false;
    }
    state_->ShareLocked(*record, type);
    return true;
}

bool SimSharing::UnshareConnection(const qm::Guid& guid) {
    std::lock_guard<std::mutex> guard(state_->lock);
    ConnectionRecord* record = state_->FindLocked(guid);
    if (record == nullptr) {
        return false;
    }
    // The type is left as it was; it counts only while shared is set.
    record->shared = false;
    return true;
}

SimSharingState SimSharing::SharingState() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    SimSharingState result;
    for (const ConnectionRecord& record : state_->connections) {
        if (!record.shared) {
            continue;
        }
        // Any type other than public is reported as private. A side with no shared connection
        // keeps its default value.
        if (record.type == netcon::ICSSHARINGTYPE_PUBLIC) {
            result.publicConnection = record.connection.guid;
        } else {
            result.privateConnection = record.connection.guid;
        }
    }
    return result;
}

// nth counts from now, not from the first call ever made: 1 fails the next call. FailBinding uses
// the same queue, but its value ends up in the last error instead of an HRESULT.
void SimSharing::FailCall(SharingCall call, int nth, HRESULT result) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->faults.push_back({call, nth, static_cast<std::uint32_t>(result)});
}

void SimSharing::FailBinding(SharingCall call, int nth, Win32Error lastError) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->faults.push_back({call, nth, lastError});
}

int SimSharing::FaultsFired(SharingCall call) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->fired[static_cast<std::size_t>(call)];
}

int SimSharing::FaultsFired() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    int total = 0;
    for (int n : state_->fired) {
        total += n;
    }
    return total;
}

int SimSharing::FaultsPending() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return static_cast<int>(state_->faults.size());
}

// Drops both the waiting faults and the fired counts; CallCount keeps its totals.
void SimSharing::ClearFaults() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->faults.clear();
    state_->fired.fill(0);
}

int SimSharing::CallCount(SharingCall call) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->calls[static_cast<std::size_t>(call)];
}

void SimSharing::OnNextReset(std::function<void(SimSharing&)> hook) {
    std::lock_guard<std::mutex> guard(state_->lock);
    // One hook is held at a time, so a second one replaces the first.
    state_->resetHook = std::move(hook);
}

int SimSharing::LiveObjects() const {
    return state_->liveObjects.load();
}

int SimSharing::OutstandingPropertyBlocks() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->outstandingBlocks;
}

int SimSharing::LoadedModules() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->loadedModules;
}

int SimSharing::ApartmentDepth() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    int total = 0;
    // Adds up the depths of all threads; 0 means no CoInitialize is waiting for its
    // CoUninitialize.
    for (const auto& [thread, depth] : state_->apartments) {
        total += depth;
    }
    return total;
}

int SimSharing::Misuses() const {
    // Read before the state's lock is taken, because it takes the lock of the block table. With a
    // baseline of 2 and 3 unknown frees now, it adds 1 to this state's own misuses.
    const int unknownFrees = simsharing::UnknownBlockFrees();
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->misuses + unknownFrees - state_->unknownFreesAtStart;
}

netcon::HMODULE SimSharing::LoadLibraryW(const char16_t* fileName) {
    // Enter must come before the guard below, as both take the same lock. An injected failure
    // leaves the load count alone.
    if (auto injected = state_->Enter(SharingCall::LoadLibraryW)) {
        t_lastError = *injected;
        return nullptr;
    }
    if (fileName == nullptr || !SameFileName(fileName, u"netshell.dll")) {
        t_lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(state_->lock);
    ++state_->loadedModules;
    // The handle is the address of a member of this state, so a handle from another SimSharing is
    // refused.
    return &state_->moduleToken;
}

netcon::PFN_NcFreeNetconProperties SimSharing::GetNcFreeNetconProperties(netcon::HMODULE module) {
    if (auto injected = state_->Enter(SharingCall::GetNcFreeNetconProperties)) {
        t_lastError = *injected;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(state_->lock);
    // The handle's value stays the same after unloading, so the load count is what shows that it
    // is stale.
    if (module != &state_->moduleToken || state_->loadedModules == 0) {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return &simsharing::FreePropertyBlock;
}

// Does not pass through Enter, so it is neither counted nor open to injected faults.
bool SimSharing::FreeLibrary(netcon::HMODULE module) {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (module != &state_->moduleToken || state_->loadedModules == 0) {
        ++state_->misuses;
        t_lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    --state_->loadedModules;
    return true;
}

Win32Error SimSharing::LastError() {
    return t_lastError;
}

HRESULT SimSharing::CoInitialize() {
    const auto injected = state_->Enter(SharingCall::CoInitialize);
    std::lock_guard<std::mutex> guard(state_->lock);
    int& depth = state_->apartments[std::this_thread::get_id()];
    if (injected) {
        const auto result = static_cast<HRESULT>(*injected);
        // An injected success code such as S_FALSE still deepens the apartment, because the caller
        // owes a CoUninitialize for every success. An injected failure leaves the depth unchanged.
        if (SUCCEEDED(result)) {
            ++depth;
        }
        return result;
    }
    // The first call on a thread returns S_OK and takes the depth from 0 to 1; a nested one
    // returns S_FALSE and takes it to 2.
    return depth++ == 0 ? S_OK : S_FALSE;
}

void SimSharing::CoUninitialize() {
    std::lock_guard<std::mutex> guard(state_->lock);
    int& depth = state_->apartments[std::this_thread::get_id()];
    // An unmatched call is recorded as a misuse and the depth stays at 0, so the next CoInitialize
    // still returns S_OK.
    if (depth == 0) {
        ++state_->misuses;
        return;
    }
    --depth;
}

HRESULT SimSharing::CoCreateInstance(const qm::Guid& clsid, netcon::IUnknown* outer,
                                     std::uint32_t clsContext, const qm::Guid& iid, void** object) {
    // A null object pointer returns before Enter, so it is not counted and uses up no fault. In
    // every other case the output is cleared first, and failures leave it null.
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // An injected fault comes before the checks below, so it fires even on a thread that has no
    // apartment.
    if (auto injected = state_->Enter(SharingCall::CoCreateInstance)) {
        return static_cast<HRESULT>(*injected);
    }
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // A thread not seen before gets a new entry with depth 0 here and so counts as not
        // initialized.
        if (state_->apartments[std::this_thread::get_id()] == 0) {
            return kNotInitialized;
        }
    }
    if (outer != nullptr) {
        return kNoAggregation;
    }
    if (!(clsid == netcon::CLSID_NetSharingManager)) {
        return REGDB_E_CLASSNOTREG;
    }
    // One bit in common with CLSCTX_ALL is enough.
    if ((clsContext & CLSCTX_ALL) == 0) {
        return E_INVALIDARG;
    }
    // The caller reads the void pointer back as the interface it asked for, which is why the
    // result is cast separately for each of the two ids.
    if (!(iid == netcon::IID_INetSharingManager) && !(iid == netcon::IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    netcon::INetSharingManager* manager = simsharing::NewManagerObject(state_);
    if (manager == nullptr) {
        return E_OUTOFMEMORY;
    }
    *object = iid == netcon::IID_IUnknown
                  ? static_cast<void*>(static_cast<netcon::IUnknown*>(manager))
                  : static_cast<void*>(manager);
    return S_OK;
}
