#include "clients/wlan_device.h"

#include <cstring>

#include "util/text.h"

std::u16string FormatMacText(const std::uint8_t* mac) {
    // A zeroed buffer of 256 wide characters on the stack: devices are made on the notification
    // path, so the text costs no allocation beyond its own.
    char16_t buffer[256] = {};
    qm::StringCchPrintf(buffer, 256, u"%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                        mac[3], mac[4], mac[5]);
    return std::u16string(buffer);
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
