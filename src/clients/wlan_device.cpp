#include "clients/wlan_device.h"

#include <cstring>

#include "util/text.h"

std::u16string FormatMacText(const std::uint8_t* mac) {
    return qm::FormatBounded(256, nullptr, u"%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                             mac[3], mac[4], mac[5]);
}

CWlanDevice::CWlanDevice(const std::uint8_t* macBytes) {
    std::memcpy(mac, macBytes, 6);
    macText = FormatMacText(mac);
}

CWlanDevice::~CWlanDevice() {
    // Closes the handle only; whoever dropped the last reference stopped the thread first.
    CloseThreadHandle(threadHandle.exchange(nullptr));
    polling.store(0);
    hostName.Clear();
    ipText.Clear();
    macText.clear();
    macText.shrink_to_fit();
}
