/*
 * Converts between UTF-16 and the system's ANSI code page through the Win32 functions of the same
 * names. Both methods return the count written, or the size needed when there is no buffer; a
 * result of 0 goes through Failed, which hands over the thread's last error. Where the ANSI code
 * page is UTF-8, the conversion to bytes takes its own path and leaves the caller's flags out.
 */
#include <windows.h>

#include "platform/win/code_page/win_code_page.h"

namespace {

// Must run straight after the failed call, before another API call replaces the last error.
int Failed(Win32Error* error) {
    if (error != nullptr) {
        *error = GetLastError();
    }
    return 0;
}

}  // namespace

int WinCodePage::WideCharToMultiByte(std::uint32_t flags, const char16_t* wide, int wideLength,
                                     std::uint8_t* bytes, int byteCapacity, bool* usedDefaultChar,
                                     Win32Error* error) {
    const auto* source = reinterpret_cast<LPCWCH>(wide);
    // A null buffer or a zero capacity alone makes this a size query; Windows then gets both as
    // null and 0.
    const bool sizeOnly = bytes == nullptr || byteCapacity == 0;
    auto* target = sizeOnly ? nullptr : reinterpret_cast<LPSTR>(bytes);
    const int capacity = sizeOnly ? 0 : byteCapacity;
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = false;
    }

    if (GetACP() == CP_UTF8) {
        // A UTF-8 ANSI code page (a Windows option) refuses best-fit flags and the default
        // character question. Every character has an exact mapping there except an unpaired
        // surrogate, which becomes U+FFFD: that is the one "default character" case.
        const DWORD strict = WC_ERR_INVALID_CHARS;
        int written = ::WideCharToMultiByte(CP_UTF8, strict, source, wideLength, target, capacity,
                                            nullptr, nullptr);
        // Only an unpaired surrogate leads to the second, lenient pass: a lone 0xD800 with
        // wideLength 1 returns 3 and sets usedDefaultChar. Other errors, such as a buffer too
        // small, keep written at 0 and reach Failed.
        if (written == 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION) {
            if (usedDefaultChar != nullptr) {
                *usedDefaultChar = true;
            }
            written = ::WideCharToMultiByte(CP_UTF8, 0, source, wideLength, target, capacity,
                                            nullptr, nullptr);
        }
        return written != 0 ? written : Failed(error);
    }

    BOOL usedDefault = FALSE;
    const int written =
        ::WideCharToMultiByte(CP_ACP, flags, source, wideLength, target, capacity, nullptr,
                              usedDefaultChar != nullptr ? &usedDefault : nullptr);
    if (written == 0) {
        return Failed(error);
    }
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = usedDefault != FALSE;
    }
    return written;
}

int WinCodePage::MultiByteToWideChar(std::uint32_t flags, const std::uint8_t* bytes, int byteLength,
                                     char16_t* wide, int wideCapacity, Win32Error* error) {
    const bool sizeOnly = wide == nullptr || wideCapacity == 0;
    const int written = ::MultiByteToWideChar(
        CP_ACP, flags, reinterpret_cast<LPCCH>(bytes), byteLength,
        sizeOnly ? nullptr : reinterpret_cast<LPWSTR>(wide), sizeOnly ? 0 : wideCapacity);
    return written != 0 ? written : Failed(error);
}
