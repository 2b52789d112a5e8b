#include "discovery/address_discovery.h"

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "clients/arp_listing.h"
#include "clients/inet_address.h"
#include "clients/wlan_device.h"
#include "platform/command_runner.h"
#include "platform/resolver.h"
#include "util/alloc.h"
#include "util/debug_output.h"
#include "util/text.h"

struct AddressPollingStart {
    CWlanDevice* device = nullptr;
    DiscoveryServices services;
    std::future<void> handleStored;  // ready once the starter has stored the thread's handle
};

namespace {

void Pause(const PollingSleep& sleep, std::chrono::milliseconds duration) {
    if (sleep) {
        sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

// The thread's last touch of the device: close its own handle, clear `polling`, and clear
// `threadHandle` last, which tells a waiting window that the device may go.
void EndPolling(CWlanDevice* device) {
    CloseThreadHandle(device->threadHandle.load());
    device->polling.store(0);
    device->threadHandle.store(nullptr);
}

}  // namespace

void LookupHostName(CWlanDevice* device, Resolver* resolver) {
    if (device == nullptr || resolver == nullptr) {
        return;
    }
    const std::string address = qm::Utf16ToUtf8(device->ipText.Get());
    if (address.empty()) {
        return;
    }
    // Whatever the text holds is looked up as inet_addr reads it, also when it is no address.
    const std::optional<std::string> name = resolver->GetHostByAddr(InetAddr(address));
    if (name) {
        device->hostName.Set(qm::Utf8ToUtf16(*name));
    }
}

bool RunPollingPass(CWlanDevice* device, const DiscoveryServices& services,
                    std::u16string_view key) {
    std::string listing;
    services.runner->RunCommand(kListArpCommand, &listing);
    const ArpMatch match = FindAddressOf(listing, key);
    if (!match.found) {
        return false;
    }
    if (!match.address.empty()) {
        device->ipText.Set(WidenBytes(match.address));
    }
    if (device->ipText.Get().empty()) {
        return false;
    }
    LookupHostName(device, services.resolver);
    return !device->hostName.Get().empty();
}

void ArpProc(CWlanDevice* device, const DiscoveryServices& services) {
    if (device == nullptr) {
        return;
    }
    if (device->macText.empty() || services.runner == nullptr || services.resolver == nullptr) {
        EndPolling(device);
        return;
    }
    // Failures inside the thread (an allocation for a huge listing, a throwing back end) must
    // not end the program: a failed pass changes nothing, and the thread still ends cleanly.
    try {
        std::u16string key(device->macText);
        services.runner->RunCommand(kFlushArpCacheCommand, nullptr);
        key = MacKey(key);
        device->ipText.Set(std::u16string());
        while (device->polling.load() != 0) {
            Pause(services.sleep, kPollingPause);
            bool nameKnown = false;
            try {
                nameKnown = RunPollingPass(device, services, key);
            } catch (const std::exception&) {
                nameKnown = false;
            }
            if (nameKnown) {
                break;
            }
        }
    } catch (const std::exception&) {
        // Ends the thread below.
    }
    EndPolling(device);
    try {
        qm::OutputDebugText(kArpProcFinishedText);
    } catch (const std::exception&) {
        // The debugger text is a courtesy; losing it is harmless.
    }
}

std::uint32_t AddressPollingThreadEntry(AddressPollingStart* start) {
    std::unique_ptr<AddressPollingStart> owned(start);
    if (owned == nullptr) {
        return 0;
    }
    owned->handleStored.wait();
    CWlanDevice* device = owned->device;
    const DiscoveryServices services = std::move(owned->services);
    owned.reset();
    if (device != nullptr) {
        ArpProc(device, services);
    }
    return 0;
}

bool StartAddressPolling(CWlanDevice* device, const DiscoveryServices& services) {
    if (device == nullptr || services.runner == nullptr || services.resolver == nullptr ||
        device->threadHandle.load() != nullptr) {
        return false;
    }
    device->polling.store(1);
    try {
        std::promise<void> handleStored;
        std::unique_ptr<AddressPollingStart> start(qm::NewNoThrow<AddressPollingStart>(
            AddressPollingStart{device, services, handleStored.get_future()}));
        if (start == nullptr) {
            device->polling.store(0);
            return false;
        }
        const ThreadHandle handle =
            qm::NewNoThrow<std::thread>(AddressPollingThreadEntry, start.get());
        if (handle == nullptr) {
            device->polling.store(0);
            return false;
        }
        start.release();  // the thread owns it now
        device->threadHandle.store(handle);
        handleStored.set_value();
        return true;
    } catch (const std::exception&) {
        // The thread could not be created (or its start block could not be made).
        device->polling.store(0);
        return false;
    }
}

void StopAddressPolling(CWlanDevice* device, const PollingSleep& sleep) {
    if (device == nullptr) {
        return;
    }
    device->polling.store(0);
    while (device->threadHandle.load() != nullptr) {
        Pause(sleep, kStopCheckInterval);
    }
}

void StopAddressPolling(CWlanDevice* device) {
    StopAddressPolling(device, PollingSleep());
}
