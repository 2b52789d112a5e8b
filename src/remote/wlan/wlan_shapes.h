// The service's words in the shapes of the WLAN API, made at this edge only: its states,
// reasons, radio and standard, and its key text as the WLAN API's key bytes and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/service_records.h"
#include "platform/wlan_api.h"

namespace qm::remote {

wlan::WLAN_HOSTED_NETWORK_STATE StateShape(client::HotspotState state);
// Why the state changed (the StateReason words).
wlan::WLAN_HOSTED_NETWORK_REASON StateReasonShape(std::string_view reason);
// Why a client left (ClientLeft's words).
wlan::WLAN_HOSTED_NETWORK_REASON LeftReasonShape(std::string_view reason);
wlan::DOT11_RADIO_STATE RadioShape(bool on);
wlan::DOT11_PHY_TYPE PhyShape(std::string_view standard);

// The key as the WLAN API hands it out: a passphrase with its terminating NUL, or a
// pre-shared key's 32 bytes for its 64 hex digits. False for a text that is neither.
bool KeyBytesOf(const std::string& text, std::vector<std::uint8_t>* bytes, bool* isPassphrase);
// The key as the service takes it: a passphrase without its NUL (the NUL may be missing), or
// the 64 hex digits of a 32-byte key. False for raw key bytes of another length.
bool KeyTextOf(const std::uint8_t* data, std::uint32_t length, bool isPassphrase,
               std::string* text);

}  // namespace qm::remote
