// The simulated sharing service's state, shared by SimSharing and every object it hands out
// (objects keep it alive, so a leaked object never points at freed memory).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/sim/sharing/sim_sharing.h"

namespace simsharing {

// What a call on an object whose connection has gone returns (ERROR_NOT_FOUND).
inline constexpr HRESULT kConnectionGone = QM_HR(0x80070490);

struct ConnectionRecord {
    std::uint64_t id = 0;  // stable identity, never reused
    SimConnection connection;
    bool shared = false;
    netcon::SHARINGCONNECTIONTYPE type = netcon::ICSSHARINGTYPE_PUBLIC;
};

struct Fault {
    SharingCall call;
    int remaining;
    std::uint32_t value;  // an HRESULT, or a Win32 error for the binding calls
};

struct State {
    mutable std::mutex lock;
    std::vector<ConnectionRecord> connections;
    std::uint64_t nextId = 1;
    bool sharingInstalled = true;

    std::vector<Fault> faults;
    std::array<int, kSharingCallCount> calls{};
    std::array<int, kSharingCallCount> fired{};
    std::function<void(SimSharing&)> resetHook;
    SimSharing* owner = nullptr;  // cleared when the SimSharing goes away

    std::atomic<int> liveObjects{0};
    int outstandingBlocks = 0;
    int loadedModules = 0;
    std::map<std::thread::id, int> apartments;
    int misuses = 0;
    int unknownFreesAtStart = 0;  // unknown frees are counted process-wide
    char moduleToken = 0;         // its address is the module handle

    // Counts a call of `call` and returns the injected result when a fault fires.
    std::optional<std::uint32_t> Enter(SharingCall call);

    // Under `lock`.
    ConnectionRecord* FindLocked(std::uint64_t id);
    ConnectionRecord* FindLocked(const qm::Guid& guid);
    // Shares `record` as `type`, switching off the connection that had that type before.
    void ShareLocked(ConnectionRecord& record, netcon::SHARINGCONNECTIONTYPE type);
};

// The property-block free function SimSharing hands out.
void FreePropertyBlock(netcon::NETCON_PROPERTIES* properties);
// Allocates a property block describing `connection`, owned by `state`. Null on failure.
netcon::NETCON_PROPERTIES* NewPropertyBlock(const std::shared_ptr<State>& state,
                                            const SimConnection& connection);
// Frees of blocks that no SimSharing handed out (or freed twice).
int UnknownBlockFrees();

}  // namespace simsharing
