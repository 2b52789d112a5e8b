// UTF-16 text helpers: bounded formatting with StringCchPrintfW semantics and conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "util/hresult.h"

namespace qm {

// One argument of a bounded format. Integers keep their sign; texts are UTF-16.
using FormatArg = std::variant<std::int64_t, std::uint64_t, std::u16string_view, const char*>;

namespace detail {
template <typename T>
FormatArg ToFormatArg(const T& v) {
    if constexpr (std::is_same_v<T, std::u16string>) {
        return std::u16string_view(v);
    } else if constexpr (std::is_convertible_v<T, std::u16string_view>) {
        return std::u16string_view(v);
    } else if constexpr (std::is_convertible_v<T, const char*>) {
        return static_cast<const char*>(v);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<std::int64_t>(v);
    } else {
        static_assert(std::is_unsigned_v<T>, "unsupported format argument");
        return static_cast<std::uint64_t>(v);
    }
}
}  // namespace detail

// Formats into buffer[0..capacity) like StringCchPrintfW: the result is always terminated;
// a result that does not fit is cut to capacity-1 characters and STRSAFE_E_INSUFFICIENT_BUFFER
// is returned. A capacity of 0 gives STRSAFE_E_INVALID_PARAMETER and writes nothing.
// Conversions: %d %i %u %x %X %c %s %ws %S %ls %hs %%, with flags '-' '0' ' ' '+', a width
// and the length modifiers h l ll I64 (ignored: arguments carry their own width).
HRESULT FormatBoundedV(char16_t* buffer, std::size_t capacity, std::u16string_view format,
                       const FormatArg* args, std::size_t count);

template <typename... Args>
HRESULT StringCchPrintf(char16_t* buffer, std::size_t capacity, std::u16string_view format,
                        const Args&... args) {
    const FormatArg list[] = {detail::ToFormatArg(args)..., FormatArg(std::int64_t{0})};
    return FormatBoundedV(buffer, capacity, format, list, sizeof...(Args));
}

// Formats into a zeroed buffer of `capacity` wide characters and returns what it holds,
// whether or not it fitted; `result` (optional) receives the formatting result.
template <typename... Args>
std::u16string FormatBounded(std::size_t capacity, HRESULT* result, std::u16string_view format,
                             const Args&... args) {
    std::u16string buffer(capacity, u'\0');
    const HRESULT hr = StringCchPrintf(buffer.data(), capacity, format, args...);
    if (result != nullptr) {
        *result = hr;
    }
    buffer.resize(std::u16string_view(buffer.c_str()).size());
    return buffer;
}

// UTF-8 to UTF-16, best effort: every invalid or truncated sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// ASCII/UTF-8 literal convenience for tests and fixed texts.
inline std::u16string U16(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}

}  // namespace qm
