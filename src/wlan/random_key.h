// A key for a hosted network that has none: letters and digits drawn uniformly from a random
// source, so that every machine gets a key of its own and none is written down anywhere.
#pragma once

#include <cstddef>
#include <string>

#include "platform/random_source.h"

inline constexpr std::size_t kRandomKeyLength = 16;  // about 95 bits

// Replaces *key with a new random key of kRandomKeyLength characters from A-Z, a-z and 0-9.
// False, with *key unchanged, when the source gives no bytes.
bool MakeRandomKey(RandomSource& source, std::u16string* key);
