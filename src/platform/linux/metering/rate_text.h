// Rates and data amounts as people type them: "8M", "8mbit", "500k" for bits per second,
// "5MB", "2G" for bytes; decimal units (k = 1000), as tc and network plans count; "0" means
// none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::lnx {

// The slowest and fastest limit a device can have (bits per second); 0 is no limit.
inline constexpr std::uint64_t kMinRateBits = 8'000;
inline constexpr std::uint64_t kMaxRateBits = 100'000'000'000;
// The largest data cap (bytes); 0 is no cap.
inline constexpr std::uint64_t kMaxCapBytes = 1'000'000'000'000'000;

// What ParseRate and ParseDataSize take, for their refusals and for help texts.
inline constexpr char kRateForms[] =
    "a rate in bits per second is a number with an optional unit k, M or G (or kbit, mbit, "
    "gbit), such as 8M, 8mbit or 500k, from 8k to 100G; 0 means no limit";
inline constexpr char kDataSizeForms[] =
    "a data amount is a number of bytes with an optional unit k, M, G or T (or kB, MB, GB, "
    "TB), such as 5MB, 500M or 2G, up to 1000T; 0 means no cap";

// Reads a rate in bits per second. False with a sentence naming the accepted forms in `error`.
bool ParseRate(std::string_view text, std::uint64_t* bitsPerSecond, std::string* error);
// Reads a data amount in bytes. False with a sentence naming the accepted forms in `error`.
bool ParseDataSize(std::string_view text, std::uint64_t* bytes, std::string* error);

// "8 Mbit/s", "500 kbit/s", "1.5 Mbit/s", "no limit" for 0.
std::string RateText(std::uint64_t bitsPerSecond);
// "5 MB", "1.2 GB", "800 bytes", "no cap" for 0.
std::string DataSizeText(std::uint64_t bytes);

}  // namespace qm::lnx
