// The ANSI code page on Linux: UTF-8, the encoding Linux tools use for network names. It acts
// like a Windows ANSI code page: an unpaired surrogate has no exact mapping and becomes the
// default character '?' (reported through usedDefaultChar); invalid bytes decode to U+FFFD, or
// fail with MB_ERR_INVALID_CHARS.
#pragma once

#include "platform/code_page.h"

namespace qm::lnx {

class Utf8CodePage final : public CodePage {
public:
    int WideCharToMultiByte(std::uint32_t flags, const char16_t* wide, int wideLength,
                            std::uint8_t* bytes, int byteCapacity, bool* usedDefaultChar,
                            Win32Error* error) override;
    int MultiByteToWideChar(std::uint32_t flags, const std::uint8_t* bytes, int byteLength,
                            char16_t* wide, int wideCapacity, Win32Error* error) override;
};

}  // namespace qm::lnx
