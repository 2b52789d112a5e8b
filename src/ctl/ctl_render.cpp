/*
 * Turns status, client, connection and blocked-address records into strings, either text for a
 * terminal or indented JSON; it prints nothing and keeps no state between calls. SequenceAt is the
 * one UTF-8 decoder behind both forms: TerminalText escapes what it rejects, and
 * Utf8WithReplacements substitutes it. Each Render function with `json` set builds an ordered
 * value and returns it through Dump; otherwise it lays out rows for Table or joins lines. Cells
 * have to be escaped before they reach Table, because it pads by the characters it is given.
 */
#include "ctl/ctl_render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace qm::ctl {

namespace {

using Json = nlohmann::ordered_json;

// The length of the well-formed UTF-8 sequence at `bytes[at]` (and its code point), or 0.
std::size_t SequenceAt(std::string_view bytes, std::size_t at, std::uint32_t* codePoint) {
    // Plain char may be signed, and then 0xC3 would be negative and pass the ASCII test below. The
    // caller guarantees that `at` is inside `bytes`.
    const auto b0 = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
    // 0x2F, which is below 0x80.
    std::uint32_t minimum = 0;
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or F8 to FF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is refused before the loop reads its missing
    // bytes.
    if (at + length > bytes.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[at + i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values past the end of Unicode and UTF-16 surrogates. `codePoint`
    // stays unwritten on failure, so callers test the length first.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    *codePoint = cp;
    return length;
}

void AppendEscape(std::string* out, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    *out += text;
}

// Characters a terminal shows as they are: not C0/C1 controls, not DEL.
bool Printable(std::uint32_t cp) {
    // C1 controls have to be tested as code points: U+009B arrives as the well-formed pair C2 9B,
    // which the decoder accepts.
    return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0);
}

// Columns of code points (each counted as one).
std::size_t Width(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) {
        // Continuation bytes are skipped, so a two-byte letter counts as one column.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

// Works in two passes, since a column's width is known only after every row has been measured.
// Rows may differ in length.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], Width(row[i]));
        }
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                // The widest cell set `widths[i]`, so the subtraction cannot wrap. "MAC" above a
                // 17-character address gets 17 - 3 + 2 = 16 spaces. The last cell of a row gets
                // none, which avoids trailing blanks.
                line.append(widths[i] - Width(row[i]) + 2, ' ');
            }
        }
        out += line + "\n";
    }
    return out;
}

// The replace handler matters for fields stored without Utf8WithReplacements, such as the
// interface name: with the library's default handler, a byte that is not UTF-8 would throw. Other
// non-ASCII text is written as it is.
std::string Dump(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string TerminalText(std::string_view bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint32_t cp = 0;
        const std::size_t length = SequenceAt(bytes, at, &cp);
        // The backslash is escaped too, so a name that literally contains "\x1b" shows as
        // "\x5cx1b" and cannot be mistaken for an escaped control byte.
        if (length == 0 || !Printable(cp) || cp == '\\') {
            AppendEscape(&out, static_cast<unsigned char>(bytes[at]));
            // Moves on by one byte even after a well-formed control character. For C2 9B the next
            // round meets 9B alone, which is refused and escaped as well.
            ++at;
            continue;
        }
        out.append(bytes.substr(at, length));
        at += length;
    }
    return out;
}

std::string Utf8WithReplacements(std::string_view bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint32_t cp = 0;
        const std::size_t length = SequenceAt(bytes, at, &cp);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Going on by a single byte finds the next well-formed sequence again. A cut-off E2 82
            // therefore gives two replacement characters.
            ++at;
            continue;
        }
        out.append(bytes.substr(at, length));
        at += length;
    }
    return out;
}

std::string HexBytes(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Unsigned, so that the shift yields an index from 0 to 15 for bytes above 0x7F as well.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

std::string UtcTime(std::uint64_t microseconds) {
    if (microseconds == 0) {
        return "";
    }
    // Fractions of a second are dropped: 1999999 becomes 00:00:01.
    const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000);
    std::tm parts{};
    if (::gmtime_r(&seconds, &parts) == nullptr) {
        return "";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The largest unit that is not zero picks the form and is not padded; smaller ones take two
// digits. For 7509 seconds, s is 9, m is 125 % 60 = 5 and h is 2, giving "2h05m09s". From one day
// on the seconds are left out.
std::string DurationText(std::uint64_t seconds) {
    char text[48];
    const std::uint64_t s = seconds % 60;
    const std::uint64_t m = seconds / 60 % 60;
    const std::uint64_t h = seconds / 3600 % 24;
    const std::uint64_t d = seconds / 86400;
    if (d > 0) {
        std::snprintf(text, sizeof text, "%llud%02lluh%02llum", static_cast<unsigned long long>(d),
                      static_cast<unsigned long long>(h), static_cast<unsigned long long>(m));
    } else if (h > 0) {
        std::snprintf(text, sizeof text, "%lluh%02llum%02llus", static_cast<unsigned long long>(h),
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    } else if (m > 0) {
        std::snprintf(text, sizeof text, "%llum%02llus", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    } else {
        std::snprintf(text, sizeof text, "%llus", static_cast<unsigned long long>(s));
    }
    return text;
}

std::string ByteText(std::uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    // 1048575 bytes is about 1023.999 KiB, which "%.1f" would print as "1024.0 KiB"; the loop
    // carries it on to "1.0 MiB".
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded to one decimal the value must stay below 1024 to keep its unit.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Uses the wall clock, which can be set back, so a recorded join time may lie ahead of it.
std::uint64_t NowMicroseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

std::string MediaWord(std::string_view type) {
    struct Word {
        std::string_view type;
        const char* media;
    };
    static constexpr Word kWords[] = {{"ethernet", "lan"}, {"wifi", "lan"},      {"vpn", "tunnel"},
                                      {"mobile", "phone"}, {"bridge", "bridge"}, {"other", "none"}};
    // The match is exact, including case. A listed "other" gives "none", which stays distinct from
    // "unknown" for a type that is not in the table.
    for (const Word& w : kWords) {
        if (w.type == type) {
            return w.media;
        }
    }
    return "unknown";
}

std::string RenderStatus(const HotspotStatus& s, bool json) {
    if (json) {
        // The ordered type keeps insertion order, so the order of these assignments is the order
        // of the fields in the output.
        Json out;
        out["state"] = s.state;
        out["name"] = Utf8WithReplacements(s.name);
        out["name_hex"] = HexBytes(s.name);
        out["max_clients"] = s.maxClients;
        out["interface"] = s.interfaceName;
        out["clients"] = s.clients;
        out["mode_allowed"] = s.modeAllowed;
        // While active: the connection shared, or null when the hotspot shares none.
        if (s.state == "active") {
            out["shared_from"] =
                s.sharedFrom.empty() ? Json(nullptr) : Json(Utf8WithReplacements(s.sharedFrom));
        }
        out["standard"] = s.air.standard;
        out["channel_width"] = s.air.widthMhz;
        // Made an array explicitly, so that no blockers gives [] and not null; `commands` below
        // does the same.
        Json blockers = Json::array();
        for (const BlockerRow& b : s.blockers) {
            Json row;
            row["owner"] = Utf8WithReplacements(b.owner);
            row["family"] = Utf8WithReplacements(b.family);
            row["table"] = Utf8WithReplacements(b.table);
            row["chain"] = Utf8WithReplacements(b.chain);
            row["traffic"] = Utf8WithReplacements(b.traffic);
            row["reason"] = Utf8WithReplacements(b.reason);
            Json commands = Json::array();
            for (const std::string& c : b.commands) {
                commands.push_back(Utf8WithReplacements(c));
            }
            row["commands"] = commands;
            blockers.push_back(row);
        }
        out["blockers"] = blockers;
        return Dump(out);
    }
    // The blockers appear here only as a count. Their details follow outside the table, where long
    // texts cannot affect its columns.
    std::string text = Table(
        {{"State:", s.state},
         {"Name:", TerminalText(s.name)},
         {"Max clients:", std::to_string(s.maxClients)},
         {"Interface:", s.interfaceName.empty() ? "-" : TerminalText(s.interfaceName)},
         {"Radio:", s.air.standard.empty() ? "-" : TerminalText(AirWords(s.air))},
         {"Clients:", std::to_string(s.clients)},
         {"Sharing:", s.state != "active"    ? std::string("-")
                      : s.sharedFrom.empty() ? std::string(kNotSharing)
                                             : TerminalText(s.sharedFrom)},
         {"Blocked by:", s.blockers.empty() ? "no other firewall"
                                            : std::to_string(s.blockers.size()) +
                                                  (s.blockers.size() == 1 ? " firewall rule"
                                                                          : " firewall rules")}});
    // Each blocker: who and where, what it stops and why, then each command on a line.
    for (const BlockerRow& b : s.blockers) {
        text += "  " + TerminalText(b.owner) + ": table " + TerminalText(b.family) + " " +
                TerminalText(b.table) + ", chain " + TerminalText(b.chain) + " stops " +
                TerminalText(b.traffic) + " (" + TerminalText(b.reason) + ")\n";
        // A blocker without commands gets no heading, which would otherwise stand above nothing.
        if (!b.commands.empty()) {
            text += "    to allow it:\n";
        }
        for (const std::string& c : b.commands) {
            text += "      " + TerminalText(c) + "\n";
        }
    }
    return text;
}

std::string RenderClients(const std::vector<ClientRow>& clients, bool json,
                          std::uint64_t nowMicroseconds) {
    // Seconds connected; empty without a join time (or with one in the future).
    auto connected = [nowMicroseconds](const ClientRow& c) -> std::optional<std::uint64_t> {
        // The subtraction below is unsigned, so a future join time would wrap to a huge duration.
        if (c.joinedMicroseconds == 0 || c.joinedMicroseconds > nowMicroseconds) {
            return std::nullopt;
        }
        return (nowMicroseconds - c.joinedMicroseconds) / 1000000;
    };
    if (json) {
        // Tests whether a value is present, not whether it is zero: a counter of 0 stays 0, and
        // only a missing one becomes null.
        auto orNull = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
        Json out = Json::array();
        for (const ClientRow& c : clients) {
            Json row;
            row["mac"] = c.mac;
            row["ip"] = c.ip;
            row["name"] = Utf8WithReplacements(c.name);
            // A missing join time is "" here, while `connected_seconds` is null. A future one is
            // still shown, but has no duration.
            row["joined"] = UtcTime(c.joinedMicroseconds);
            row["connected_seconds"] = orNull(connected(c));
            row["signal_dbm"] = orNull(c.signalDbm);
            row["rx_bytes"] = orNull(c.rxBytes);
            row["tx_bytes"] = orNull(c.txBytes);
            out.push_back(row);
        }
        return Dump(out);
    }
    // Applies to text only; the JSON form has already returned an empty array.
    if (clients.empty()) {
        return "No clients.\n";
    }
    // The headings are an ordinary first row, so they count towards the column widths. The cells
    // pushed below must keep this order.
    std::vector<std::vector<std::string>> rows = {
        {"MAC", "IP", "NAME", "JOINED", "CONNECTED", "SIGNAL", "RECEIVED", "SENT"}};
    for (const ClientRow& c : clients) {
        const std::optional<std::uint64_t> seconds = connected(c);
        rows.push_back({TerminalText(c.mac), c.ip.empty() ? "-" : TerminalText(c.ip),
                        c.name.empty() ? "-" : TerminalText(c.name),
                        c.joinedMicroseconds == 0 ? "-" : UtcTime(c.joinedMicroseconds),
                        seconds ? DurationText(*seconds) : "-",
                        c.signalDbm ? std::to_string(*c.signalDbm) + " dBm" : "-",
                        c.rxBytes ? ByteText(*c.rxBytes) : "-",
                        c.txBytes ? ByteText(*c.txBytes) : "-"});
    }
    return Table(rows);
}

std::string RenderConnections(const std::vector<ConnectionRow>& connections, bool json) {
    if (json) {
        Json out = Json::array();
        for (const ConnectionRow& c : connections) {
            Json row;
            row["id"] = c.id;
            row["name"] = Utf8WithReplacements(c.name);
            row["status"] = Utf8WithReplacements(c.state);
            row["role"] = c.role;
            row["device"] = Utf8WithReplacements(c.device);
            // Derived from the raw type, which is given as well, so a type that maps to "unknown"
            // can still be told apart.
            row["media"] = MediaWord(c.type);
            row["type"] = Utf8WithReplacements(c.type);
            out.push_back(row);
        }
        return Dump(out);
    }
    if (connections.empty()) {
        return "No connections.\n";
    }
    // The text form leaves out device, media and type, which only the JSON carries.
    std::vector<std::vector<std::string>> rows = {{"ID", "NAME", "STATUS", "ROLE"}};
    for (const ConnectionRow& c : connections) {
        rows.push_back({TerminalText(c.id), TerminalText(c.name), TerminalText(c.state),
                        TerminalText(c.role)});
    }
    return Table(rows);
}

std::string RenderBlocked(const std::vector<MacAddress>& macs, bool json) {
    if (json) {
        Json out = Json::array();
        for (const MacAddress& mac : macs) {
            // Both forms use MacColonText, so an address reads the same in either.
            out.push_back(MacColonText(mac));
        }
        return Dump(out);
    }
    std::string text;
    for (const MacAddress& mac : macs) {
        text += MacColonText(mac) + "\n";
    }
    return text;
}

}  // namespace qm::ctl
