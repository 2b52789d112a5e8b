// CodePage on the system's ANSI code page (CP_ACP).
#pragma once

#include "platform/code_page.h"

class WinCodePage final : public CodePage {
public:
    // `usedDefaultChar` and `error` may be null; `error` is written only when the result is 0.
    int WideCharToMultiByte(std::uint32_t flags, const char16_t* wide, int wideLength,
                            std::uint8_t* bytes, int byteCapacity, bool* usedDefaultChar,
                            Win32Error* error) override;
    // The flags reach Windows unchanged, even when the ANSI code page is UTF-8.
    int MultiByteToWideChar(std::uint32_t flags, const std::uint8_t* bytes, int byteLength,
                            char16_t* wide, int wideCapacity, Win32Error* error) override;
};
