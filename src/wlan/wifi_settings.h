// The hosted network manager's own setting: the passphrase installed when the hosted network
// has no usable key. This is the one place its value is written down; it is never logged.
#pragma once

#include <string>

struct WifiSettings {
    static constexpr char16_t kDefaultKey[] = u"MeadowLinkPass7264";

    std::u16string defaultKey = kDefaultKey;
};
