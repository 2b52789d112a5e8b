// Finding a client device's IP address and host name in the background. Each listed device
// gets a polling thread of its own: it flushes the PC's ARP cache once, then every 500 ms runs
// "arp -a", takes the address printed in front of the device's MAC address and asks the
// resolver for its name. The thread ends once it has the name, or when the window stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

class CWlanDevice;
class CommandRunner;
class Resolver;

// A pause of the polling thread or of a stopping caller; empty means a real sleep.
using PollingSleep = std::function<void(std::chrono::milliseconds)>;

// What a polling thread uses. The runner and the resolver must outlive every thread started
// with them (the window stops all polling before it lets them go).
struct DiscoveryServices {
    CommandRunner* runner = nullptr;
    Resolver* resolver = nullptr;
    // Pause before each "arp -a" run; empty: a real sleep. Tests and benchmarks shorten it.
    PollingSleep sleep;
};

inline constexpr std::chrono::milliseconds kPollingPause{500};
inline constexpr std::chrono::milliseconds kStopCheckInterval{600};
inline constexpr std::u16string_view kFlushArpCacheCommand = u"netsh interface ip delete arpcache";
inline constexpr std::u16string_view kListArpCommand = u"arp -a";
inline constexpr std::u16string_view kArpProcFinishedText =
    u"-----\nCWlanDevice::ArpProc finished...\n";

// Sets `polling` to 1, starts the device's polling thread and stores its handle in
// `threadHandle`; the thread does not run before the handle is stored, so it cannot end first.
// False, with `polling` back at 0 and nothing started, when the device or a service is missing,
// the device already has a thread, or the thread cannot be created. The caller keeps a
// reference to the device until the polling has stopped; the thread takes none.
bool StartAddressPolling(CWlanDevice* device, const DiscoveryServices& services);

// Clears `polling`; then, while `threadHandle` is not null, waits 600 ms and looks again.
// Afterwards the thread no longer touches the device.
void StopAddressPolling(CWlanDevice* device);
// The same with another pause between the looks (tests).
void StopAddressPolling(CWlanDevice* device, const PollingSleep& sleep);

// The polling thread's body: flush, passes until the name is known or `polling` is cleared,
// then close and clear `threadHandle` and write a line to the debugger output.
void ArpProc(CWlanDevice* device, const DiscoveryServices& services);

// One pass without its pause: run "arp -a", find `key` (the lower-cased MAC text), store the
// address in front of it in `ipText` and look the name up. True when `hostName` is known.
bool RunPollingPass(CWlanDevice* device, const DiscoveryServices& services,
                    std::u16string_view key);

// One reverse lookup of `ipText`; a name found is stored in `hostName` (bytes that are not
// valid UTF-8 become U+FFFD). Nothing changes when the lookup finds no name.
void LookupHostName(CWlanDevice* device, Resolver* resolver);

// What a polling thread starts with; the thread owns it.
struct AddressPollingStart;
// The polling thread's entry function: runs ArpProc on the device of `start`, if there is one,
// and returns 0 in every case.
std::uint32_t AddressPollingThreadEntry(AddressPollingStart* start);
