/*
 * Judges a key by length first and content second, and keeps no state.
 */
#include "platform/hosted/key_rules.h"

#include <algorithm>

namespace qm::hosted {

bool IsValidKey(const std::uint8_t* data, std::uint32_t length, bool isPassPhrase) {
    if (!isPassPhrase) {
        return length == kRawKeyLength;
    }
    // The length is checked first, so data[length - 1] is never read for length 0.
    if (length < kMinPassphraseWithNul || length > kMaxPassphraseWithNul || data[length - 1] != 0) {
        return false;
    }
    return std::all_of(data, data + length - 1,
                       [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace qm::hosted
