/*
 * Reads typed rates and data amounts into whole numbers and writes such numbers back as text.
 * ParseRate and ParseDataSize share ParseAmount and give it their own unit table and upper bound;
 * it works in integers only, so no typed decimal suffers from binary rounding. RateText and
 * DataSizeText choose the largest unit that fits and leave the digits to Decimal. Their output is
 * for display: it may be rounded, and its space before the unit is something ParseAmount refuses.
 */
#include "platform/linux/metering/rate_text.h"

#include <array>
#include <cstdio>

namespace qm::lnx {
namespace {

// ParseAmount compares names with lower-cased input, so a name holding a capital would never
// match.
struct Unit {
    std::string_view name;  // lower case
    std::uint64_t factor;
};

// The empty name makes a bare number count as bits. Factors must stay powers of ten, because
// ParseAmount relies on that to divide exactly.
constexpr std::array<Unit, 8> kRateUnits = {{{"", 1},
                                             {"bit", 1},
                                             {"k", 1'000},
                                             {"kbit", 1'000},
                                             {"m", 1'000'000},
                                             {"mbit", 1'000'000},
                                             {"g", 1'000'000'000},
                                             {"gbit", 1'000'000'000}}};

// Here "b" is a byte, so "5mb" is a data amount, while ParseRate refuses it for want of such a
// unit.
constexpr std::array<Unit, 10> kSizeUnits = {{{"", 1},
                                              {"b", 1},
                                              {"k", 1'000},
                                              {"kb", 1'000},
                                              {"m", 1'000'000},
                                              {"mb", 1'000'000},
                                              {"g", 1'000'000'000},
                                              {"gb", 1'000'000'000},
                                              {"t", 1'000'000'000'000},
                                              {"tb", 1'000'000'000'000}}};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A decimal number ("8", "1.5") and a unit from `units`, read exactly; the value is rounded
// down to a whole number. False for anything else, and for values beyond `max`.
template <std::size_t N>
bool ParseAmount(std::string_view text, const std::array<Unit, N>& units, std::uint64_t max,
                 std::uint64_t* value) {
    std::size_t i = 0;
    std::uint64_t whole = 0;
    std::size_t wholeDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Sixteen digits keep `whole` below 10^16, far inside 64 bits. Leading zeros count as
        // digits too.
        if (++wholeDigits > 16) {
            return false;
        }
        whole = whole * 10 + static_cast<std::uint64_t>(text[i++] - '0');
    }
    std::uint64_t fraction = 0;
    std::uint64_t scale = 1;
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Nine places keep `scale` at 10^9 or less, which bounds the products below.
            if (++digits > 9) {
                return false;
            }
            fraction = fraction * 10 + static_cast<std::uint64_t>(text[i++] - '0');
            scale *= 10;
        }
        // A point needs digits on both sides: "8." fails here, ".5" at the next check.
        if (digits == 0) {
            return false;
        }
    }
    if (wholeDigits == 0) {
        return false;
    }
    std::string unit;
    // Whatever follows the number is taken as the unit, so "8 M" and "8Mx" fail by matching no
    // name.
    for (; i < text.size(); ++i) {
        unit += Lower(text[i]);
    }
    for (const Unit& u : units) {
        if (u.name != unit) {
            continue;
        }
        // 16 digits times at most 10^12 overflows: check before multiplying.
        if (whole > max / u.factor) {
            return false;
        }
        // Both are powers of ten: the larger divides exactly, and nothing overflows.
        const std::uint64_t part =
            u.factor >= scale ? fraction * (u.factor / scale) : fraction * u.factor / scale;
        // "1.5m" gives 1 * 1000000 + 5 * (1000000 / 10) = 1500000; "1.2345k" gives 1000 + 2345 *
        // 1000 / 10000 = 1234, rounded down.
        const std::uint64_t total = whole * u.factor + part;
        // The earlier check saw only the whole part: "100.5G" passes it with 100 but exceeds the
        // rate limit once the fraction is added.
        if (total > max) {
            return false;
        }
        *value = total;
        return true;
    }
    return false;
}

std::string Decimal(std::uint64_t value, std::uint64_t factor, const char* unit) {
    char text[48];
    // Exact multiples print without a decimal, others rounded to one: 1500000 in Mbit/s is "1.5
    // Mbit/s", and 999999 in kbit/s becomes "1000.0 kbit/s".
    if (value % factor == 0) {
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(value / factor),
                      unit);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s",
                      static_cast<double>(value) / static_cast<double>(factor), unit);
    }
    return text;
}

}  // namespace

bool ParseRate(std::string_view text, std::uint64_t* bitsPerSecond, std::string* error) {
    std::uint64_t value = 0;
    // Zero is let past the minimum because it means no limit; "7k" is refused. On refusal
    // `bitsPerSecond` keeps its old value.
    if (!ParseAmount(text, kRateUnits, kMaxRateBits, &value) ||
        (value != 0 && value < kMinRateBits)) {
        if (error != nullptr) {
            *error = "\"" + std::string(text) + "\" is not a rate: " + kRateForms + ".";
        }
        return false;
    }
    *bitsPerSecond = value;
    return true;
}

bool ParseDataSize(std::string_view text, std::uint64_t* bytes, std::string* error) {
    std::uint64_t value = 0;
    if (!ParseAmount(text, kSizeUnits, kMaxCapBytes, &value)) {
        if (error != nullptr) {
            *error = "\"" + std::string(text) + "\" is not a data amount: " + kDataSizeForms + ".";
        }
        return false;
    }
    *bytes = value;
    return true;
}

std::string RateText(std::uint64_t bitsPerSecond) {
    if (bitsPerSecond == 0) {
        return "no limit";
    }
    // Tested from the largest unit down, so the number shown is at least 1.
    if (bitsPerSecond >= 1'000'000'000) {
        return Decimal(bitsPerSecond, 1'000'000'000, "Gbit/s");
    }
    if (bitsPerSecond >= 1'000'000) {
        return Decimal(bitsPerSecond, 1'000'000, "Mbit/s");
    }
    if (bitsPerSecond >= 1'000) {
        return Decimal(bitsPerSecond, 1'000, "kbit/s");
    }
    return Decimal(bitsPerSecond, 1, "bit/s");
}

std::string DataSizeText(std::uint64_t bytes) {
    if (bytes == 0) {
        return "no cap";
    }
    if (bytes >= 1'000'000'000'000) {
        return Decimal(bytes, 1'000'000'000'000, "TB");
    }
    if (bytes >= 1'000'000'000) {
        return Decimal(bytes, 1'000'000'000, "GB");
    }
    if (bytes >= 1'000'000) {
        return Decimal(bytes, 1'000'000, "MB");
    }
    if (bytes >= 1'000) {
        return Decimal(bytes, 1'000, "kB");
    }
    return Decimal(bytes, 1, "bytes");
}

}  // namespace qm::lnx
