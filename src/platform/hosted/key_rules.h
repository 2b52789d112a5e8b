// What a hosted network accepts as its secondary key: a passphrase of 8 to 63 printable ASCII
// characters handed over with its terminating NUL, or a raw key of 32 bytes.
#pragma once

#include <cstdint>

namespace qm::hosted {

inline constexpr std::uint32_t kRawKeyLength = 32;
inline constexpr std::uint32_t kMinPassphraseWithNul = 9;
inline constexpr std::uint32_t kMaxPassphraseWithNul = 64;

// `length` bytes at `data` (not null) as the key's API form.
bool IsValidKey(const std::uint8_t* data, std::uint32_t length, bool isPassPhrase);

}  // namespace qm::hosted
