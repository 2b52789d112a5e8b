// The system's ANSI code page as a seam: WideCharToMultiByte / MultiByteToWideChar with
// CP_ACP. Windows uses the real ANSI code page, Linux UTF-8 (the encoding of SSIDs there), the
// simulation a single-byte code page (Windows-1252).
#pragma once

#include <cstdint>

#include "util/hresult.h"

// Conversion flags with the Windows values.
#ifndef WC_NO_BEST_FIT_CHARS
#define WC_NO_BEST_FIT_CHARS 0x00000400UL
#endif
#ifndef MB_ERR_INVALID_CHARS
#define MB_ERR_INVALID_CHARS 0x00000008UL
#endif

class CodePage {
public:
    virtual ~CodePage() = default;

    // UTF-16 to the code page. `wideLength` -1 means up to and including the terminating NUL.
    // A null `bytes` or a `byteCapacity` of 0 asks for the needed size only. Returns the bytes
    // written (or needed), 0 on failure with the Win32 code in *error (ERROR_INSUFFICIENT_BUFFER
    // when the output is too small, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS).
    // *usedDefaultChar (optional) tells whether a character without an exact mapping was
    // replaced by the code page's default character; WC_NO_BEST_FIT_CHARS forbids near matches.
    virtual int WideCharToMultiByte(std::uint32_t flags, const char16_t* wide, int wideLength,
                                    std::uint8_t* bytes, int byteCapacity, bool* usedDefaultChar,
                                    Win32Error* error) = 0;

    // The code page to UTF-16, same conventions. With MB_ERR_INVALID_CHARS, bytes that are
    // invalid in the code page fail with ERROR_NO_UNICODE_TRANSLATION.
    virtual int MultiByteToWideChar(std::uint32_t flags, const std::uint8_t* bytes, int byteLength,
                                    char16_t* wide, int wideCapacity, Win32Error* error) = 0;
};
