/*
 * Keeps a list of per-device limits in memory and in a text file that it both writes and reads
 * back. SetLimit and SetCap each change one half of a device's entry, fill in the other half from
 * the list and hand the whole to Store, which writes the file before it changes the list.
 * ParseClientLimits and FormatClientLimits are the two directions of the file's form. Public
 * methods take the lock; Store relies on its caller holding it.
 */
#include "platform/linux/metering/client_limits.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"
#include "platform/linux/metering/rate_text.h"

namespace qm::lnx {
namespace {

// The number must fill the rest of the word: "down=8000000" gives 8000000, while "down=",
// "down=-1", "down=5k" and a number over 64 bits are refused. A refused word may still have
// changed `value` ("down=5k" leaves 5), so ParseLine reads into a local entry.
bool Number(std::string_view text, std::string_view key, std::uint64_t* value) {
    if (!text.starts_with(key) || text.size() == key.size()) {
        return false;
    }
    text.remove_prefix(key.size());
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// 0 stands outside the range because it means no limit.
bool ValidRate(std::uint64_t bits) {
    return bits == 0 || (bits >= kMinRateBits && bits <= kMaxRateBits);
}

// One device's line, or false.
bool ParseLine(std::string_view line, ClientLimit* limit) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const auto space = line.find(' ');
        // A space at the very start means an empty word, so runs of spaces count as one. A tab
        // does not separate words.
        if (space != 0) {
            words.push_back(line.substr(0, space));
        }
        line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    }
    ClientLimit l;
    // The word count comes first, as the later checks index into the words. An entry that limits
    // nothing is refused too: the list holds no such entry, since Store removes a device instead.
    if (words.size() != 4 || words[0].size() != kMacTextLength ||
        !ParseDeviceMac(words[0], &l.mac) || !Number(words[1], "down=", &l.downBits) ||
        !Number(words[2], "up=", &l.upBits) || !Number(words[3], "cap=", &l.capBytes) ||
        !ValidRate(l.downBits) || !ValidRate(l.upBits) || l.capBytes > kMaxCapBytes || l.None()) {
        return false;
    }
    *limit = l;
    return true;
}

}  // namespace

std::string FormatClientLimits(const std::vector<ClientLimit>& limits) {
    std::string out =
        "# Speed limits (bits per second) and data caps (bytes) per device, kept by "
        "quillmoord; 0 is none.\n";
    for (const ClientLimit& l : limits) {
        out += MacColonText(l.mac) + " down=" + std::to_string(l.downBits) +
               " up=" + std::to_string(l.upBits) + " cap=" + std::to_string(l.capBytes) + "\n";
    }
    return out;
}

// Line numbers start at 1 and count blank and comment lines as well, so they match what an editor
// shows.
void ParseClientLimits(std::string_view text, std::vector<ClientLimit>* limits,
                       std::vector<int>* badLines) {
    limits->clear();
    badLines->clear();
    int number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        // Lets a file saved with CR LF line ends read the same.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The blank check comes first, so line[0] exists. A "#" marks a comment only in the first
        // column.
        if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') {
            continue;
        }
        ClientLimit l;
        if (!ParseLine(line, &l)) {
            badLines->push_back(number);
            continue;
        }
        auto same = std::find_if(limits->begin(), limits->end(),
                                 [&](const ClientLimit& x) { return x.mac == l.mac; });
        // A repeated device keeps its first place in the list and takes the later values. This
        // works on a full list too; only a new device beyond the maximum is counted as a bad line.
        if (same != limits->end()) {
            *same = l;
        } else if (limits->size() < kMaxLimitedDevices) {
            limits->push_back(l);
        } else {
            badLines->push_back(number);
        }
    }
}

ClientLimitBook::ClientLimitBook(std::string dir) : dir_(std::move(dir)) {}

bool ClientLimitBook::Load() {
    std::lock_guard<std::mutex> guard(lock_);
    // Cleared before anything can fail, so an unreadable file leaves an empty list and not an old
    // one.
    limits_.clear();
    if (dir_.empty()) {
        return true;
    }
    const std::string path = dir_ + "/" + std::string(kClientLimitsFile);
    std::string text;
    if (const int rc = ReadWholeFile(path, &text); rc != 0) {
        if (rc == ENOENT) {
            return true;
        }
        BackEndLog("warning: the devices' speed limits and data caps could not be read from " +
                   path + ": " + std::strerror(rc) + "; none are applied.");
        return false;
    }
    std::vector<int> bad;
    ParseClientLimits(text, &limits_, &bad);
    if (!bad.empty()) {
        // Kept aside whole: the next write leaves out what did not read.
        WriteFileAtomically(dir_, std::string(kClientLimitsFile) + ".bad", text, 0600);
        std::string lines;
        for (const int n : bad) {
            lines += (lines.empty() ? "" : ", ") + std::to_string(n);
        }
        BackEndLog("warning: " + path + " has lines that are not a device's limits (" + lines +
                   "); they are ignored, and the file as it was is kept in " + path + ".bad.");
    }
    return true;
}

// Call with lock_ held. The change is made on a copy, and limits_ takes it over only once the file
// is written, so after a failed write the list is as before.
std::string ClientLimitBook::Store(const ClientLimit& entry) {
    // The lowest bit of the first byte marks a group address: ff:ff:ff:ff:ff:ff is refused,
    // 02:00:00:00:00:01 passes.
    if ((entry.mac[0] & 1) != 0 || entry.mac == MacAddress{}) {
        return MacColonText(entry.mac) + " is not a device's address.";
    }
    std::vector<ClientLimit> next = limits_;
    auto it = std::find_if(next.begin(), next.end(),
                           [&](const ClientLimit& l) { return l.mac == entry.mac; });
    if (it == next.end()) {
        if (entry.None()) {
            return {};
        }
        // Checked only for a device not yet listed, so entries of a full list can still be changed
        // or removed.
        if (next.size() >= kMaxLimitedDevices) {
            return "At most " + std::to_string(kMaxLimitedDevices) +
                   " devices can have a limit or a cap; remove one first.";
        }
        next.push_back(entry);
    } else if (entry.None()) {
        next.erase(it);
    } else {
        *it = entry;
    }
    // Setting the values a device already has costs no write.
    if (next == limits_) {
        return {};
    }
    if (!dir_.empty()) {
        // The directory must exist before the file can be written into it.
        int rc = EnsurePrivateDir(dir_);
        if (rc == 0) {
            rc = WriteFileAtomically(dir_, std::string(kClientLimitsFile), FormatClientLimits(next),
                                     0600);
        }
        if (rc != 0) {
            return "The devices' limits could not be stored in " + dir_ + ": " + std::strerror(rc) +
                   ".";
        }
    }
    limits_ = std::move(next);
    return {};
}

std::string ClientLimitBook::SetLimit(const MacAddress& mac, std::uint64_t downBits,
                                      std::uint64_t upBits) {
    if (!ValidRate(downBits) || !ValidRate(upBits)) {
        // Names the download rate when that one is bad, even if both are.
        return "The rate " + std::to_string(ValidRate(downBits) ? upBits : downBits) +
               " bits per second cannot be a limit: " + kRateForms + ".";
    }
    // Held from reading the old cap to storing the entry; otherwise a SetCap in between would be
    // undone by the old value.
    std::lock_guard<std::mutex> guard(lock_);
    ClientLimit entry{mac, downBits, upBits, 0};
    // A device not in the list keeps cap 0. With both rates 0 as well the entry is empty, and
    // Store removes the device or does nothing.
    for (const ClientLimit& l : limits_) {
        if (l.mac == mac) {
            entry.capBytes = l.capBytes;
        }
    }
    return Store(entry);
}

std::string ClientLimitBook::SetCap(const MacAddress& mac, std::uint64_t capBytes) {
    if (capBytes > kMaxCapBytes) {
        return "The data cap " + std::to_string(capBytes) +
               " bytes is too large: " + kDataSizeForms + ".";
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The mirror of SetLimit: the rates start at 0 and are taken from the device's entry if it has
    // one.
    ClientLimit entry{mac, 0, 0, capBytes};
    for (const ClientLimit& l : limits_) {
        if (l.mac == mac) {
            entry.downBits = l.downBits;
            entry.upBits = l.upBits;
        }
    }
    return Store(entry);
}

std::vector<ClientLimit> ClientLimitBook::List() const {
    // The copy is made under the lock, so the caller can use it while others change the list.
    std::lock_guard<std::mutex> guard(lock_);
    return limits_;
}

}  // namespace qm::lnx
