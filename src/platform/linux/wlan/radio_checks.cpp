#include "platform/linux/wlan/radio_checks.h"

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/linux/common/files.h"

namespace qm::lnx {
namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string ReadValue(const std::string& path) {
    std::string text;
    return ReadWholeFile(path, &text) == 0 ? Trimmed(std::move(text)) : std::string();
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
    if (!d) {
        return names;
    }
    while (const dirent* e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

// The interface= lines of a hostapd configuration file.
bool ConfigNamesInterface(const std::string& path, const std::string& interfaceName) {
    std::string text;
    if (ReadWholeFile(path, &text) != 0) {
        return false;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (Trimmed(text.substr(start, end - start)) == "interface=" + interfaceName) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The network namespace a /proc entry's process is in ("net:[4026531840]"); empty when
// unreadable.
std::string NetNamespace(const std::string& procEntry) {
    char target[64] = {};
    const ssize_t n = ::readlink((procEntry + "/ns/net").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Whether the /proc entry's process runs as root: every uid of its Uid: line (real, effective,
// saved, file system) is 0. Not the entry's owner: a process that made itself non-dumpable
// shows root as the owner of its /proc entry.
bool RunsAsRoot(const std::string& procEntry) {
    std::string status;
    if (ReadWholeFile(procEntry + "/status", &status) != 0) {
        return false;
    }
    const std::size_t at = status.find("\nUid:");
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t end = status.find('\n', at + 1);
    const std::string uids =
        status.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
    bool any = false;
    std::size_t i = 0;
    while (i < uids.size()) {
        while (i < uids.size() && (uids[i] == '\t' || uids[i] == ' ')) {
            ++i;
        }
        std::size_t j = i;
        while (j < uids.size() && uids[j] != '\t' && uids[j] != ' ') {
            ++j;
        }
        if (j > i) {
            if (uids.compare(i, j - i, "0") != 0) {
                return false;
            }
            any = true;
        }
        i = j;
    }
    return any;
}

// Whether the /proc entry's process is a hostapd: its executable (the exe link, " (deleted)"
// after an upgrade replaced the file) is a file named hostapd. Where the link cannot be read
// (a service whose capabilities are bounded may not read another root process's link), the
// name the process gave itself decides; only root's processes get this far.
bool IsHostapdProcess(const std::string& procEntry) {
    char target[4096] = {};
    const ssize_t n = ::readlink((procEntry + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return errno != ENOENT && ReadValue(procEntry + "/comm") == "hostapd";
    }
    std::string exe(target, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
        exe.resize(exe.size() - deleted.size());
    }
    const std::size_t slash = exe.rfind('/');
    return exe.substr(slash == std::string::npos ? 0 : slash + 1) == "hostapd";
}

bool IsDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::uint32_t Be32(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::uint32_t Be16(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1]));
}

// Whether the rules hold a channel from `lowMhz` to `highMhz`: inside one rule whose bandwidth
// allows its width, or across neighbouring rules that all join up (AUTO-BW).
bool RulesHold(const std::vector<RegulatoryRule>& rules, int lowMhz, int highMhz) {
    const auto low = static_cast<std::uint32_t>(lowMhz) * 1000;
    const auto high = static_cast<std::uint32_t>(highMhz) * 1000;
    for (const RegulatoryRule& r : rules) {
        if (r.startKhz <= low && high <= r.endKhz &&
            (r.autoBandwidth || r.maxBandwidthKhz >= high - low)) {
            return true;
        }
    }
    std::uint32_t at = low;
    while (at < high) {
        const RegulatoryRule* next = nullptr;
        for (const RegulatoryRule& r : rules) {
            if (r.autoBandwidth && r.startKhz <= at && at < r.endKhz &&
                (at == low || r.startKhz == at)) {
                next = &r;
            }
        }
        if (next == nullptr) {
            return false;
        }
        at = next->endKhz;
    }
    return true;
}

}  // namespace

std::string PhyOfInterface(const std::string& sysRoot, const std::string& interfaceName) {
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos) {
        return {};
    }
    return ReadValue(sysRoot + "/class/net/" + interfaceName + "/phy80211/name");
}

RfkillState ReadRfkill(const std::string& sysRoot, const std::string& phy) {
    RfkillState state;
    const std::string dir = sysRoot + "/class/rfkill";
    for (const std::string& entry : Entries(dir)) {
        const std::string base = dir + "/" + entry + "/";
        if (ReadValue(base + "type") != "wlan") {
            continue;
        }
        const std::string name = ReadValue(base + "name");
        const bool ownPhy = name == phy;
        const bool machineSwitch = name.rfind("phy", 0) != 0;
        if (!phy.empty() && !ownPhy && !machineSwitch) {
            continue;  // another radio's switch
        }
        state.soft = state.soft || ReadValue(base + "soft") == "1";
        state.hard = state.hard || ReadValue(base + "hard") == "1";
    }
    return state;
}

pid_t FindOtherHostapd(const std::string& procRoot, const std::string& interfaceName, pid_t ours) {
    const std::string ownNamespace = NetNamespace(procRoot + "/self");
    for (const std::string& entry : Entries(procRoot)) {
        if (!IsDigits(entry)) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::atol(entry.c_str()));
        // Only root's hostapd counts: any user can name a process hostapd (prctl) and give it
        // arguments, and what it names must not be opened for it. Its configuration files are
        // root's own then; they are still opened without blocking and read only when regular.
        const std::string procEntry = procRoot + "/" + entry;
        if (pid == ours || !RunsAsRoot(procEntry) || !IsHostapdProcess(procEntry)) {
            continue;
        }
        // An interface of that name in another network namespace is another interface.
        const std::string itsNamespace = NetNamespace(procRoot + "/" + entry);
        if (!ownNamespace.empty() && !itsNamespace.empty() && itsNamespace != ownNamespace) {
            continue;
        }
        std::string cmdline;
        if (ReadWholeFile(procRoot + "/" + entry + "/cmdline", &cmdline) != 0) {
            continue;
        }
        // NUL-separated arguments; -i takes a comma-separated list of interfaces, the other
        // arguments without a leading dash are configuration files.
        std::vector<std::string> args;
        std::size_t start = 0;
        while (start < cmdline.size()) {
            std::size_t end = cmdline.find('\0', start);
            if (end == std::string::npos) {
                end = cmdline.size();
            }
            args.push_back(cmdline.substr(start, end - start));
            start = end + 1;
        }
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "-i" && i + 1 < args.size()) {
                const std::string list = "," + args[++i] + ",";
                if (list.find("," + interfaceName + ",") != std::string::npos) {
                    return pid;
                }
            } else if (a.rfind("-i", 0) == 0 && a.size() > 2) {
                const std::string list = "," + a.substr(2) + ",";
                if (list.find("," + interfaceName + ",") != std::string::npos) {
                    return pid;
                }
            } else if (a == "-P" || a == "-g" || a == "-G" || a == "-e" || a == "-f" || a == "-b" ||
                       a == "-S" || a == "-z" || a == "-r") {
                ++i;  // options with a value that is not a configuration file
            } else if (!a.empty() && a[0] != '-') {
                // A relative path is the process's own: look through its cwd link.
                const std::string path = a[0] == '/' ? a : procRoot + "/" + entry + "/cwd/" + a;
                if (ConfigNamesInterface(path, interfaceName)) {
                    return pid;
                }
            }
        }
    }
    return 0;
}

RegulatoryLookup FindCountryRules(std::string_view db, std::string_view country,
                                  std::vector<RegulatoryRule>* rules) {
    rules->clear();
    constexpr std::uint32_t kMagic = 0x52474442;  // "RGDB"
    constexpr std::uint32_t kVersion = 20;
    if (db.size() < 8 || Be32(db, 0) != kMagic || Be32(db, 4) != kVersion || country.size() != 2) {
        return RegulatoryLookup::kBadDatabase;
    }
    // Countries: two letters and a pointer (in 4-byte units) to the collection of rules; the
    // list ends with a zero pointer.
    for (std::size_t at = 8; at + 4 <= db.size(); at += 4) {
        const std::uint32_t collection = Be16(db, at + 2) * 4;
        if (collection == 0) {
            return RegulatoryLookup::kNoCountry;
        }
        if (db.substr(at, 2) != country) {
            continue;
        }
        // The collection: its length, the rule count, the DFS region, then (aligned to two
        // bytes) the rules' pointers.
        if (collection + 3 > db.size()) {
            return RegulatoryLookup::kBadDatabase;
        }
        const std::uint32_t length = static_cast<unsigned char>(db[collection]);
        const std::uint32_t count = static_cast<unsigned char>(db[collection + 1]);
        const std::size_t pointers = collection + ((length + 1) & ~1u);
        if (length < 3 || pointers + 2 * count > db.size()) {
            return RegulatoryLookup::kBadDatabase;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t rule = Be16(db, pointers + 2 * i) * 4;
            // length, flags, max EIRP, start, end, max bandwidth (frequencies in kHz).
            if (rule + 16 > db.size() || static_cast<unsigned char>(db[rule]) < 16) {
                return RegulatoryLookup::kBadDatabase;
            }
            const auto flags = static_cast<unsigned char>(db[rule + 1]);
            RegulatoryRule r;
            r.startKhz = Be32(db, rule + 4);
            r.endKhz = Be32(db, rule + 8);
            r.noOfdm = (flags & 0x01) != 0;
            r.dfs = (flags & 0x04) != 0;
            r.noIr = (flags & 0x08) != 0;
            r.autoBandwidth = (flags & 0x10) != 0;
            r.maxBandwidthKhz = Be32(db, rule + 12);
            rules->push_back(r);
        }
        return RegulatoryLookup::kFound;
    }
    return RegulatoryLookup::kBadDatabase;  // no end marker
}

void ApplyCountryRules(const std::vector<RegulatoryRule>& rules,
                       std::vector<RadioChannel>* channels) {
    for (RadioChannel& c : *channels) {
        // A 20 MHz channel must lie inside one rule.
        const auto low = static_cast<std::uint32_t>(c.frequencyMhz - 10) * 1000;
        const auto high = static_cast<std::uint32_t>(c.frequencyMhz + 10) * 1000;
        const RegulatoryRule* rule = nullptr;
        for (const RegulatoryRule& r : rules) {
            if (r.startKhz <= low && high <= r.endKhz && (rule == nullptr || rule->noIr)) {
                rule = &r;
            }
        }
        c.disabled = rule == nullptr;
        c.noIr = rule != nullptr && (rule->noIr || rule->noOfdm);
        c.radar = rule != nullptr && rule->dfs;
        c.noHt40Plus = !RulesHold(rules, c.frequencyMhz - 10, c.frequencyMhz + 30);
        c.noHt40Minus = !RulesHold(rules, c.frequencyMhz - 30, c.frequencyMhz + 10);
        c.no80Mhz = true;
        if (c.frequencyMhz >= 5000) {
            for (const int centre : {42, 58, 106, 122, 138, 155, 171}) {
                const int mhz = 5000 + 5 * centre;
                if (c.frequencyMhz > mhz - 40 && c.frequencyMhz < mhz + 40) {
                    c.no80Mhz = !RulesHold(rules, mhz - 40, mhz + 40);
                }
            }
        }
    }
}

StartProblem CheckStart(const StartFacts& facts) {
    StartContext context;
    context.interfaceName = facts.interfaceName;
    if (!facts.interfaceExists) {
        return MakeProblem(facts.interfaceName.empty() && facts.wirelessDriver
                               ? StartObstacle::kNoAccessPointRadio
                               : StartObstacle::kInterfaceMissing,
                           context);
    }
    if (facts.otherHostapd > 0) {
        context.otherPid = facts.otherHostapd;
        return MakeProblem(StartObstacle::kInterfaceBusy, context);
    }
    if (facts.wirelessDriver && facts.radioRead && !facts.apRadio) {
        return MakeProblem(StartObstacle::kNoAccessPointRadio, context);
    }
    if (facts.rfkill.hard) {
        return MakeProblem(StartObstacle::kHardBlocked, context);
    }
    if (facts.rfkill.soft) {
        return MakeProblem(StartObstacle::kSoftBlocked, context);
    }
    return {};
}

}  // namespace qm::lnx
