// A client of the hosted network as the window shows it: MAC address and its text, the IP
// address and host name that the device's polling thread finds, and that thread's handle and
// stop flag.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "clients/mac_address.h"
#include "clients/ref_object.h"
#include "clients/shared_text.h"
#include "clients/thread_handle.h"
#include "util/recycle_pool.h"

// Devices are made for every station event on the service's thread and mostly freed on the
// window's: their storage is recycled between the two (up to 4096 free devices kept).
class CWlanDevice : public CRefObject, public qm::Recycled<CWlanDevice, 4096> {
public:
    explicit CWlanDevice(const std::uint8_t* macBytes);

    template <typename Other>
    bool SameClientAs(const Other& other) const {
        return SameMac(mac, other.mac);
    }

    std::uint8_t mac[6] = {};
    // "00-1A-2B-3D-4E-5F", set once by the constructor. It looks into the device's own storage,
    // so the device takes nothing from the heap on the notification path.
    std::u16string_view macText;
    SharedText ipText;    // written only by the polling thread
    SharedText hostName;  // written only by the polling thread
    std::atomic<ThreadHandle> threadHandle{nullptr};
    std::atomic<std::int32_t> polling{0};
    // When the window listed it (the window's thread only).
    std::chrono::steady_clock::time_point listedAt{};

protected:
    ~CWlanDevice() override;

private:
    char16_t macChars_[kMacTextLength] = {};
};
