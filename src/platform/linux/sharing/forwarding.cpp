/*
 * Switches IPv4 forwarding on through sysctl files and puts the old values back from a text
 * record. TurnOn adds its entry to the record, saves it and then writes the interface's switch, or
 * the global one when that write fails. Restore reads the same record, writes old values back and
 * saves the entries that remain. The object itself holds just two paths, so one made by a later
 * run can finish the work. Each change rewrites the whole record without a lock, so calls of
 * TurnOn and Restore must not overlap.
 */
#include "platform/linux/sharing/forwarding.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/linux/common/files.h"

namespace qm::lnx {
namespace {

constexpr char kRecordName[] = "forwarding.saved";
// The record of earlier versions: the global switch was off before.
constexpr char kOldRecordName[] = "ip_forward.saved";

// Returns 0 or an errno value. The character is buffered, so a refusal by the kernel usually shows
// only when fclose flushes it; that is why the result of fclose counts as well.
int WriteValue(const std::string& path, char value) {
    FILE* f = std::fopen(path.c_str(), "we");
    if (f == nullptr) {
        return errno;
    }
    const bool ok = std::fputc(value, f) != EOF;
    const bool closed = std::fclose(f) == 0;
    return ok && closed ? 0 : (errno != 0 ? errno : EIO);
}

// '0' or '1'; 0 when it cannot be read.
char ReadValue(const std::string& path) {
    std::string text;
    if (ReadWholeFile(path, &text) != 0 || text.empty()) {
        return 0;
    }
    return text[0];
}

}  // namespace

Forwarding::Forwarding(std::string sysctlDir, std::string runDir)
    : sysctlDir_(std::move(sysctlDir)), runDir_(std::move(runDir)) {}

std::string Forwarding::InterfacePath(const std::string& interfaceName) const {
    return sysctlDir_ + "/conf/" + interfaceName + "/forwarding";
}

std::string Forwarding::GlobalPath() const {
    return sysctlDir_ + "/ip_forward";
}

bool Forwarding::On(const std::string& interfaceName) const {
    return !interfaceName.empty() && ReadValue(InterfacePath(interfaceName)) == '1';
}

// Goes by the record alone and does not read the switch, so an entry counts until Restore drops
// it.
bool Forwarding::SwitchedOnByUs(const std::string& interfaceName) const {
    const std::vector<Entry> entries = ReadRecord();
    return !interfaceName.empty() &&
           std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
               return e.name == interfaceName && e.previous == '0';
           });
}

// Each line holds a name, the value before and how it was switched, such as "wlan0 0 own". Entries
// with other values are skipped. A missing file gives an empty list.
std::vector<Forwarding::Entry> Forwarding::ReadRecord() const {
    std::vector<Entry> entries;
    std::string text;
    if (ReadWholeFile(RecordPath(), &text) == 0) {
        std::istringstream lines(text);
        std::string name;
        std::string previous;
        std::string how;
        while (lines >> name >> previous >> how) {
            if ((previous == "0" || previous == "1") && (how == "own" || how == "global")) {
                entries.push_back({name, previous[0], how == "global"});
            }
        }
    }
    // The old record becomes a "*" entry unless the new record already has one, so Restore handles
    // both forms alike.
    std::string old;
    if (ReadWholeFile(runDir_ + "/" + kOldRecordName, &old) == 0 && !old.empty() && old[0] == '0' &&
        std::none_of(entries.begin(), entries.end(),
                     [](const Entry& e) { return e.name == "*"; })) {
        entries.push_back({"*", '0', false});
    }
    return entries;
}

// Replaces the record as a whole. The old-format file goes too, since ReadRecord has already
// turned it into an entry. With no entries the file is removed, and one that was already missing
// counts as success.
int Forwarding::WriteRecord(const std::vector<Entry>& entries) const {
    ::unlink((runDir_ + "/" + kOldRecordName).c_str());
    if (entries.empty()) {
        return ::unlink(RecordPath().c_str()) == 0 || errno == ENOENT ? 0 : errno;
    }
    std::string text;
    for (const Entry& e : entries) {
        text += e.name + " " + e.previous + (e.global ? " global\n" : " own\n");
    }
    return WriteFileAtomically(runDir_, kRecordName, text, 0600);
}

int Forwarding::TurnOn(const std::string& interfaceName) {
    // The name becomes a directory in the sysctl path, so "/", "." and ".." would lead to another
    // file. "*" is reserved for the global switch's entry.
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos ||
        interfaceName == "." || interfaceName == ".." || interfaceName == "*") {
        return EINVAL;
    }
    // Already on: no entry is added, so Restore will not switch off what was on before.
    if (On(interfaceName)) {
        return 0;
    }
    std::vector<Entry> entries = ReadRecord();
    // Kept so that a failure further down can put the record back as it was.
    const std::vector<Entry> before = entries;
    auto mine = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry& e) { return e.name == interfaceName; });
    // An entry left from an earlier call keeps its first `previous` value. push_back may move the
    // elements, so the iterator is taken anew.
    if (mine == entries.end()) {
        entries.push_back({interfaceName, '0', false});
        mine = entries.end() - 1;
    }
    // The record first: a crash after the switch still leaves what undoes it.
    mine->global = false;
    if (int rc = WriteRecord(entries); rc != 0) {
        return rc;
    }
    if (WriteValue(InterfacePath(interfaceName), '1') == 0) {
        return 0;
    }
    // The kernel refuses the interface's own switch here: the global one instead.
    mine = std::find_if(entries.begin(), entries.end(),
                        [&](const Entry& e) { return e.name == interfaceName; });
    // Set before the push_back below, which may invalidate `mine`.
    mine->global = true;
    const char global = ReadValue(GlobalPath());
    if (global != '1' && std::none_of(entries.begin(), entries.end(),
                                      [](const Entry& e) { return e.name == "*"; })) {
        // If wlan0's own switch is refused while the global one is 0, the record becomes "wlan0 0
        // global" and "* 0 own". With the global one already 1, no "*" entry is added and Restore
        // leaves it on. An unreadable value is recorded as 0.
        entries.push_back({"*", global == 0 ? '0' : global, false});
    }
    int rc = WriteRecord(entries);
    if (rc == 0) {
        rc = global == '1' ? 0 : WriteValue(GlobalPath(), '1');
    }
    if (rc != 0) {
        WriteRecord(before);
    }
    return rc;
}

void Forwarding::Restore(const std::string& interfaceName) {
    std::vector<Entry> entries = ReadRecord();
    if (entries.empty()) {
        return;
    }
    const bool ourGlobal =
        std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.name == "*"; });
    // Someone else switched forwarding on for every interface since we started.
    const bool globalByOthers = !ourGlobal && ReadValue(GlobalPath()) == '1';
    std::vector<Entry> kept;
    for (const Entry& e : entries) {
        // The "*" entry is never chosen by name; it passes to `kept` and is decided after the
        // interfaces.
        const bool chosen = e.name != "*" && (interfaceName.empty() || e.name == interfaceName);
        if (!chosen) {
            kept.push_back(e);
            continue;
        }
        // An interface that relied on the global switch has nothing of its own to put back, and
        // one that is already off is not written again.
        if (!e.global && !globalByOthers && e.previous != '1' && On(e.name)) {
            WriteValue(InterfacePath(e.name), e.previous);
        }
    }
    // The global switch goes back once no interface of ours relies on it.
    const bool globalNeeded =
        std::any_of(kept.begin(), kept.end(), [](const Entry& e) { return e.global; });
    std::vector<Entry> rest;
    // Say wlan0 and eth1 are both marked global. Restoring wlan0 keeps eth1 and "*", so the global
    // switch stays on. Restoring eth1 then leaves only "*": the old value is written back and the
    // empty list removes the record.
    for (const Entry& e : kept) {
        if (e.name == "*" && !globalNeeded) {
            if (e.previous != '1' && ReadValue(GlobalPath()) == '1') {
                WriteValue(GlobalPath(), e.previous);
            }
            continue;
        }
        rest.push_back(e);
    }
    WriteRecord(rest);
}

}  // namespace qm::lnx
