#include "wlan/ansi_text.h"

#include <climits>
#include <cstring>

namespace {

constexpr int kNameBufferBytes = DOT11_SSID_MAX_LENGTH + 1;  // the name and its terminator
constexpr int kNameBufferChars = 256;
constexpr std::uint32_t kMinPassphrase = 8;
constexpr std::uint32_t kMaxPassphrase = 63;

// Gives scratch memory of the WLAN API back on every path.
class WlanScratch {
public:
    WlanScratch(WlanApi& api, void* memory) : api_(api), memory_(memory) {}
    ~WlanScratch() { api_.FreeMemory(memory_); }
    WlanScratch(const WlanScratch&) = delete;
    WlanScratch& operator=(const WlanScratch&) = delete;
    std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(memory_); }

private:
    WlanApi& api_;
    void* memory_;
};

// A conversion that reported no length is a failure even if no code came with it: the
// text it was given counts as no text.
Win32Error FailureCode(Win32Error error) {
    return error != ERROR_SUCCESS ? error : ERROR_INVALID_PARAMETER;
}

// The text up to its first NUL: as the system reads a name or a passphrase.
std::u16string_view UpToFirstNul(std::u16string_view text) {
    return text.substr(0, text.find(u'\0'));
}

}  // namespace

Win32Error NameToSsid(CodePage& codePage, std::u16string_view name, wlan::DOT11_SSID* ssid) {
    name = UpToFirstNul(name);
    if (name.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::u16string terminated(name);
    std::uint8_t buffer[kNameBufferBytes] = {};
    Win32Error error = ERROR_SUCCESS;
    const int converted = codePage.WideCharToMultiByte(WC_NO_BEST_FIT_CHARS, terminated.c_str(), -1,
                                                       buffer, kNameBufferBytes, nullptr, &error);
    if (converted <= 0) {
        return error == ERROR_INSUFFICIENT_BUFFER ? ERROR_BAD_LENGTH : FailureCode(error);
    }
    wlan::DOT11_SSID result{};
    result.uSSIDLength = static_cast<std::uint32_t>(converted - 1);
    std::memcpy(result.ucSSID, buffer, result.uSSIDLength);
    *ssid = result;
    return ERROR_SUCCESS;
}

Win32Error SsidToName(CodePage& codePage, const wlan::DOT11_SSID& ssid, std::u16string* name) {
    if (ssid.uSSIDLength > DOT11_SSID_MAX_LENGTH) {
        return ERROR_INVALID_PARAMETER;
    }
    if (ssid.uSSIDLength == 0) {
        name->clear();
        return ERROR_SUCCESS;
    }
    char16_t buffer[kNameBufferChars] = {};
    Win32Error error = ERROR_SUCCESS;
    const int converted = codePage.MultiByteToWideChar(
        0, ssid.ucSSID, static_cast<int>(ssid.uSSIDLength), buffer, kNameBufferChars - 1, &error);
    if (converted <= 0) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The converted text ends at its first NUL, as a terminated string does.
    name->assign(UpToFirstNul(std::u16string_view(buffer, static_cast<std::size_t>(converted))));
    return ERROR_SUCCESS;
}

Win32Error KeyToPassphrase(CodePage& codePage, WlanApi& api, std::u16string_view key,
                           std::uint8_t* out, std::uint32_t outSize, std::uint32_t* outLength) {
    if (key.data() == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // The passphrase ends at its first NUL; what follows would never be part of it. Empty or
    // only NUL characters: no passphrase at all.
    key = UpToFirstNul(key);
    if (key.empty() || key.size() > INT_MAX) {
        return ERROR_BAD_FORMAT;
    }
    const int keyLength = static_cast<int>(key.size());
    Win32Error error = ERROR_SUCCESS;
    const int needed = codePage.WideCharToMultiByte(WC_NO_BEST_FIT_CHARS, key.data(), keyLength,
                                                    nullptr, 0, nullptr, &error);
    if (needed <= 0) {
        return FailureCode(error);
    }
    WlanScratch scratch(api, api.AllocateMemory(static_cast<std::uint32_t>(needed)));
    if (scratch.bytes() == nullptr) {
        return api.LastError();
    }
    std::memset(scratch.bytes(), 0, static_cast<std::size_t>(needed));
    bool usedDefaultChar = false;
    const int converted =
        codePage.WideCharToMultiByte(WC_NO_BEST_FIT_CHARS, key.data(), keyLength, scratch.bytes(),
                                     needed, &usedDefaultChar, &error);
    if (converted <= 0) {
        return FailureCode(error);
    }
    if (converted != needed) {
        return ERROR_INTERNAL_ERROR;
    }
    const auto length = static_cast<std::uint32_t>(converted);
    if (usedDefaultChar || length < kMinPassphrase || length > kMaxPassphrase) {
        return ERROR_BAD_FORMAT;
    }
    if (out == nullptr || outSize < length + 1) {
        *outLength = length + 1;
        return ERROR_MORE_DATA;
    }
    std::memset(out, 0, length + 1);
    std::memcpy(out, scratch.bytes(), length);
    *outLength = length + 1;
    return ERROR_SUCCESS;
}
