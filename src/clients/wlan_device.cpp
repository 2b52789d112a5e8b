#include "clients/wlan_device.h"

#include <cstddef>
#include <cstring>

void WriteMacText(const std::uint8_t* mac, char16_t* out) {
    // Written digit by digit: devices are made on the notification path, where a general
    // formatter costs more than the rest of the event together.
    static constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
    for (std::size_t i = 0; i < 6; ++i) {
        out[3 * i] = kHexDigits[mac[i] >> 4];
        out[3 * i + 1] = kHexDigits[mac[i] & 0x0F];
        if (i < 5) {
            out[3 * i + 2] = u'-';
        }
    }
}

std::u16string FormatMacText(const std::uint8_t* mac) {
    char16_t text[kMacTextLength];
    WriteMacText(mac, text);
    return std::u16string(text, kMacTextLength);
}

CWlanDevice::CWlanDevice(const std::uint8_t* macBytes) {
    std::memcpy(mac, macBytes, 6);
    WriteMacText(mac, macChars_);
    macText = std::u16string_view(macChars_, kMacTextLength);
}

CWlanDevice::~CWlanDevice() {
    // Closes the handle only; whoever dropped the last reference stopped the thread first.
    // The texts free their storage as members; nobody else can hold their locks now.
    CloseThreadHandle(threadHandle.exchange(nullptr));
}
