// Conversions between the program's UTF-16 name and key and the bytes that the hosted network
// stores in the ANSI code page. Results are Win32 error codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/wlan_api.h"

// The name up to its first NUL (1 to 32 bytes once converted) as an SSID. A character
// without an exact mapping becomes the code page's default character. Errors:
// ERROR_INVALID_PARAMETER for an empty name (or one that begins with NUL) or a conversion
// that reports nothing, ERROR_BAD_LENGTH for more than 32 bytes, else the code page's error.
Win32Error NameToSsid(CodePage& codePage, std::u16string_view name, wlan::DOT11_SSID* ssid);

// The stored SSID as text, up to its first NUL. Errors: ERROR_INVALID_PARAMETER for a length
// above 32, ERROR_INSUFFICIENT_BUFFER when the code page cannot convert the bytes.
Win32Error SsidToName(CodePage& codePage, const wlan::DOT11_SSID& ssid, std::u16string* name);

inline constexpr std::uint32_t kKeyBufferSize = 256;

// The key up to its first NUL as a NUL-terminated passphrase of 8 to 63 bytes in `out`;
// *outLength counts the NUL. Errors: ERROR_INVALID_PARAMETER for a missing key or a conversion
// that reports nothing, ERROR_BAD_FORMAT for an empty or all-NUL key, a character without an
// exact mapping or a length outside 8..63 (NULs inside cut it short), ERROR_INTERNAL_ERROR
// when the conversion disagrees with its size query, ERROR_MORE_DATA (with the size needed in
// *outLength) when `out` is too small, else the code page's or the allocator's error.
// Scratch memory comes from the WLAN API's allocator and is always given back.
Win32Error KeyToPassphrase(CodePage& codePage, WlanApi& api, std::u16string_view key,
                           std::uint8_t* out, std::uint32_t outSize, std::uint32_t* outLength);
