// The hosted network manager's own settings: what GetKey installs when the hosted network has
// no usable key. No key is written down here: by default every machine gets a random one.
#pragma once

#include <string>

#include "platform/random_source.h"

struct WifiSettings {
    // The passphrase to install; empty (the default): a new random key from `random`.
    std::u16string defaultKey;
    // Where a random key comes from; must outlive the manager. Without one (and without a
    // defaultKey) a hosted network that has no key cannot be given one.
    RandomSource* random = nullptr;
};
