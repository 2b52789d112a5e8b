/*
 * Puts together the text about one client, line by line, from the values that are known. A missing
 * IP address or host name is still listed as not known yet, while a missing link value drops its
 * whole line. Numbers are formatted as plain characters in a bounded buffer and then widened.
 */
#include "ui/client_details.h"

#include <cstdio>

namespace {

// Widens byte by byte, which is right for the ASCII text made here but would not decode UTF-8.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* p = text; *p != '\0'; ++p) {
        out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    return out;
}

}  // namespace

std::u16string DurationWords(std::chrono::seconds duration) {
    // A negative duration counts as 0 and reads "0 s".
    const long long total = duration.count() < 0 ? 0 : duration.count();
    // Only the two largest units are shown and the rest is cut off, not rounded: 93784 s is 26 h 3
    // min 4 s, so d = 1, h = 26 % 24 = 2, giving "1 d 02 h".
    const long long d = total / 86400;
    const long long h = total / 3600 % 24;
    const long long m = total / 60 % 60;
    const long long s = total % 60;
    char text[64];
    if (d > 0) {
        std::snprintf(text, sizeof text, "%lld d %02lld h", d, h);
    } else if (h > 0) {
        std::snprintf(text, sizeof text, "%lld h %02lld min", h, m);
    } else if (m > 0) {
        std::snprintf(text, sizeof text, "%lld min %02lld s", m, s);
    } else {
        std::snprintf(text, sizeof text, "%lld s", s);
    }
    return Widen(text);
}

std::u16string ByteWords(std::uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    char text[48];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, bytes == 1 ? "%llu byte" : "%llu bytes",
                      static_cast<unsigned long long>(bytes));
        return Widen(text);
    }
    // 1048575 bytes are 1023.999 KiB, which would print as "1024.0 KiB"; the loop divides once
    // more and gives "1.0 MiB". The largest 64-bit count ends at "16.0 EiB".
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded to one decimal the value must stay below 1024 to keep its unit.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return Widen(text);
}

std::u16string ClientDetailsText(const ClientDetails& d) {
    std::u16string text = u"MAC address: " + d.mac;
    text += u"\nIP address: " + (d.ip.empty() ? std::u16string(u"not known yet") : d.ip);
    text += u"\nHost name: " + (d.name.empty() ? std::u16string(u"not known yet") : d.name);
    if (d.connected) {
        text += u"\nConnected for: " + DurationWords(*d.connected);
    }
    if (d.signalDbm) {
        char dbm[24];
        std::snprintf(dbm, sizeof dbm, "%d dBm", static_cast<int>(*d.signalDbm));
        text += u"\nSignal: " + Widen(dbm);
    }
    // A known count of 0 still gets its line, "0 bytes".
    if (d.rxBytes) {
        text += u"\nReceived from it: " + ByteWords(*d.rxBytes);
    }
    if (d.txBytes) {
        text += u"\nSent to it: " + ByteWords(*d.txBytes);
    }
    if (!d.hotspotAir.empty()) {
        text += u"\nHotspot radio: " + d.hotspotAir;
    }
    return text;
}
