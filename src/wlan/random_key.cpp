#include "wlan/random_key.h"

#include <cstdint>

namespace {

constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned kAlphabetSize = sizeof kAlphabet / sizeof kAlphabet[0] - 1;  // 62
// Bytes from this value up are skipped, so that every character is equally likely.
constexpr unsigned kUnbiasedLimit = 256 - 256 % kAlphabetSize;  // 248

// Overwrites the random bytes once they are used; the writes are not optimised away.
void Wipe(std::uint8_t* bytes, std::size_t count) {
    volatile std::uint8_t* p = bytes;
    for (std::size_t i = 0; i < count; ++i) {
        p[i] = 0;
    }
}

}  // namespace

bool MakeRandomKey(RandomSource& source, std::u16string* key) {
    std::u16string made;
    made.reserve(kRandomKeyLength);
    std::uint8_t bytes[32];
    while (made.size() < kRandomKeyLength) {
        if (!source.Fill(bytes, sizeof bytes)) {
            Wipe(bytes, sizeof bytes);
            return false;
        }
        for (std::uint8_t b : bytes) {
            if (b < kUnbiasedLimit && made.size() < kRandomKeyLength) {
                made.push_back(kAlphabet[b % kAlphabetSize]);
            }
        }
    }
    Wipe(bytes, sizeof bytes);
    key->swap(made);
    return true;
}
