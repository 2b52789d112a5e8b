/*
 * Translates the service's hotspot words and key text into WLAN API values, and key bytes back
 * into text. Nothing is kept between calls, so the functions need no set order. A word the tables
 * don't know gets a fallback reason rather than an error. KeyTextOf reverses KeyBytesOf, except
 * that hex digits come back in lower case.
 */
#include "remote/wlan/wlan_shapes.h"

#include "service/api/bus_names.h"

namespace qm::remote {

using namespace wlan;

namespace {

struct ReasonWord {
    std::string_view word;
    WLAN_HOSTED_NETWORK_REASON reason;
};

// Several words share one reason, so the mapping can't be reversed: an idle timeout looks like a
// user's action, and a blocked radio like a missing one.
constexpr ReasonWord kStateReasons[] = {
    {bus::kReasonNone, wlan_hosted_network_reason_success},
    {bus::kReasonRequested, wlan_hosted_network_reason_user_action},
    {bus::kReasonIdleTimeout, wlan_hosted_network_reason_user_action},
    {bus::kReasonRadioBlocked, wlan_hosted_network_reason_interface_unavailable},
    {bus::kReasonRadioGone, wlan_hosted_network_reason_interface_unavailable},
    {bus::kReasonInterfaceDown, wlan_hosted_network_reason_interface_unavailable},
    {bus::kReasonFailed, wlan_hosted_network_reason_ap_start_failed},
    {bus::kReasonSettingsChanged, wlan_hosted_network_reason_properties_change},
    {bus::kReasonServiceStopped, wlan_hosted_network_reason_service_shutting_down},
};

constexpr ReasonWord kLeftReasons[] = {
    {bus::kLeftLeft, wlan_hosted_network_reason_peer_departed},
    {bus::kLeftTimedOut, wlan_hosted_network_reason_peer_timeout},
    {bus::kLeftBlocked, wlan_hosted_network_reason_user_action},
    {bus::kLeftStopped, wlan_hosted_network_reason_peer_departed},
};

// The -1 for a character that is no hex digit is what KeyBytesOf tests to reject the text; both
// letter cases count, so 'b' and 'B' give 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr std::size_t kRawKeyBytes = 32;

}  // namespace

// The switch has no default: kUnavailable and any value outside the enum reach the last return.
WLAN_HOSTED_NETWORK_STATE StateShape(client::HotspotState state) {
    switch (state) {
        case client::HotspotState::kIdle:
            return wlan_hosted_network_idle;
        case client::HotspotState::kActive:
            return wlan_hosted_network_active;
        case client::HotspotState::kUnavailable:
            break;
    }
    return wlan_hosted_network_unavailable;
}

WLAN_HOSTED_NETWORK_REASON StateReasonShape(std::string_view reason) {
    for (const ReasonWord& r : kStateReasons) {
        if (r.word == reason) {
            return r.reason;
        }
    }
    return wlan_hosted_network_reason_unspecified;
}

// An unknown word counts as an ordinary departure here, while StateReasonShape answers
// unspecified.
WLAN_HOSTED_NETWORK_REASON LeftReasonShape(std::string_view reason) {
    for (const ReasonWord& r : kLeftReasons) {
        if (r.word == reason) {
            return r.reason;
        }
    }
    return wlan_hosted_network_reason_peer_departed;
}

DOT11_RADIO_STATE RadioShape(bool on) {
    return on ? dot11_radio_state_on : dot11_radio_state_off;
}

DOT11_PHY_TYPE PhyShape(std::string_view standard) {
    if (standard.empty()) {
        return dot11_phy_type_unknown;
    }
    // The whole word must match, so "802.11ac" is not taken for "802.11a" and ends as HT.
    if (standard == "802.11g") {
        return dot11_phy_type_erp;
    }
    if (standard == "802.11a") {
        return static_cast<DOT11_PHY_TYPE>(4);  // OFDM
    }
    return dot11_phy_type_ht;  // 802.11n and the later ones build on it
}

bool KeyBytesOf(const std::string& text, std::vector<std::uint8_t>* bytes, bool* isPassphrase) {
    bytes->clear();
    // Length alone separates the two forms, as a passphrase ends at 63 characters and a raw key
    // has 64 digits. "1F" becomes 1 * 16 + 15 = 31.
    if (text.size() == 2 * kRawKeyBytes) {
        bool hex = true;
        for (std::size_t i = 0; i < kRawKeyBytes && hex; ++i) {
            const int high = HexValue(text[2 * i]);
            const int low = HexValue(text[2 * i + 1]);
            hex = high >= 0 && low >= 0;
            // A bad digit still pushes a meaningless byte before the loop stops; the clear below
            // drops it.
            bytes->push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        if (hex) {
            *isPassphrase = false;
            return true;
        }
        bytes->clear();
    }
    // 64 characters that aren't all hex are refused here too, leaving bytes empty and isPassphrase
    // untouched.
    if (text.size() < 8 || text.size() > 63) {
        return false;
    }
    bytes->assign(text.begin(), text.end());
    // The NUL counts in the size: 8 characters give 9 bytes.
    bytes->push_back(0);
    *isPassphrase = true;
    return true;
}

bool KeyTextOf(const std::uint8_t* data, std::uint32_t length, bool isPassphrase,
               std::string* text) {
    if (isPassphrase) {
        std::uint32_t size = length;
        // Drops at most one NUL; the size test keeps a zero length from reading before the buffer.
        if (size > 0 && data[size - 1] == 0) {
            --size;
        }
        text->assign(reinterpret_cast<const char*>(data), size);
        return true;
    }
    if (length != kRawKeyBytes) {
        return false;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    text->clear();
    for (std::uint32_t i = 0; i < length; ++i) {
        *text += kDigits[data[i] >> 4];
        *text += kDigits[data[i] & 0xF];
    }
    return true;
}

}  // namespace qm::remote
