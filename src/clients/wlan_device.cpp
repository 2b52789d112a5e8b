#include "clients/wlan_device.h"

#include <cstddef>
#include <cstring>

std::u16string FormatMacText(const std::uint8_t* mac) {
    // Written digit by digit: devices are made on the notification path, where a general
    // formatter costs more than the rest of the event together.
    static constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
    char16_t text[18];
    char16_t* out = text;
    for (std::size_t i = 0; i < 6; ++i) {
        out[0] = kHexDigits[mac[i] >> 4];
        out[1] = kHexDigits[mac[i] & 0x0F];
        out[2] = u'-';
        out += 3;
    }
    return std::u16string(text, 17);  // without the dash after the last pair
}

CWlanDevice::CWlanDevice(const std::uint8_t* macBytes) {
    std::memcpy(mac, macBytes, 6);
    macText = FormatMacText(mac);
}

CWlanDevice::~CWlanDevice() {
    // Closes the handle only; whoever dropped the last reference stopped the thread first.
    // The texts free their storage as members; nobody else can hold their locks now.
    CloseThreadHandle(threadHandle.exchange(nullptr));
}
