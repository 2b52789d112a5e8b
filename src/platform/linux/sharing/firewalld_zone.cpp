/*
 * Moves one network interface into a firewalld zone over D-Bus and later moves it back, with a
 * small file as the only memory between the two steps. Open asks for the current zone, picks a
 * target from the zones firewalld lists, writes the record and then makes the change. Restore
 * reads that record, compares it with the zone firewalld reports now and undoes the move only when
 * they match. The record holds a single interface and each write replaces it, so an earlier move
 * has to be restored before Open runs for another interface.
 */
#include "platform/linux/sharing/firewalld_zone.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/linux/common/bus_handles.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"

namespace qm::lnx {
namespace {

constexpr char kService[] = "org.fedoraproject.FirewallD1";
constexpr char kPath[] = "/org/fedoraproject/FirewallD1";
constexpr char kZoneInterface[] = "org.fedoraproject.FirewallD1.zone";
// In microseconds, as sd_bus_call takes it: a call waits at most 10 seconds for its reply.
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;

using Error = BusError;

// A blocking client of firewalld on the system bus. Calls never start firewalld through bus
// activation: one that does not run is left alone.
class Firewalld {
public:
    Firewalld() {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) >= 0) {
            bus_.reset(bus);
        }
    }

    // Calls a zone method with string arguments, reading one string or string-array reply.
    // False when the call failed; `error` tells why.
    bool Call(const char* member, const std::vector<std::string>& args, std::string* text,
              std::vector<std::string>* list, Error* error) {
        // No error name is set on this path. Open and Restore rely on that: a failure without a
        // name is handled like a firewalld that does not run.
        if (!bus_) {
            return false;
        }
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus_.get(), &raw, kService, kPath, kZoneInterface,
                                           member) < 0) {
            return false;
        }
        MessagePtr call(raw);
        // With auto-start off, a call to an absent firewalld fails with one of the names
        // NotRunning knows.
        sd_bus_message_set_auto_start(call.get(), 0);
        for (const std::string& a : args) {
            if (sd_bus_message_append_basic(call.get(), 's', a.c_str()) < 0) {
                return false;
            }
        }
        sd_bus_message* replyRaw = nullptr;
        if (sd_bus_call(bus_.get(), call.get(), kCallTimeoutUs, error->Get(), &replyRaw) < 0) {
            return false;
        }
        MessagePtr reply(replyRaw);
        if (text != nullptr) {
            // The string read here belongs to the reply message, so it is copied into `text` while
            // `reply` still holds that message.
            const char* s = nullptr;
            if (sd_bus_message_read_basic(reply.get(), 's', &s) < 0) {
                return false;
            }
            *text = s != nullptr ? s : "";
        }
        if (list != nullptr) {
            // sd_bus_message_read_strv hands over a newly allocated array: each string and then
            // the array itself are ours to free. The loop also accepts a null array, which adds
            // nothing to `list`.
            char** strv = nullptr;
            if (sd_bus_message_read_strv(reply.get(), &strv) < 0) {
                return false;
            }
            for (char** p = strv; p != nullptr && *p != nullptr; ++p) {
                list->emplace_back(*p);
                std::free(*p);
            }
            std::free(strv);
        }
        return true;
    }

    // The interface's zone ("" for none); false when firewalld cannot be asked.
    bool ZoneOf(const std::string& interfaceName, std::string* zone, Error* error) {
        return Call("getZoneOfInterface", {interfaceName}, zone, nullptr, error);
    }

private:
    BusPtr bus_;
};

// Tells an absent service or a lost bus from a firewalld that is there but failed the call, such
// as by a timeout. Open stays silent for the first kind, and Restore drops its record for it.
bool NotRunning(const Error& e) {
    return e.Is(SD_BUS_ERROR_SERVICE_UNKNOWN) || e.Is(SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
           e.Is(SD_BUS_ERROR_NO_SERVER) || e.Is(SD_BUS_ERROR_DISCONNECTED);
}

struct Record {
    std::string interfaceName;
    std::string zone;      // ours
    std::string previous;  // "" when it had none
};

// One field per line, each ended by a newline even when empty: wlan0 moved from no zone into
// nm-shared gives "wlan0\nnm-shared\n\n".
std::string Serialise(const Record& r) {
    return r.interfaceName + "\n" + r.zone + "\n" + r.previous + "\n";
}

// The third line may be empty but must exist: "wlan0\nnm-shared\n" is rejected, because the last
// getline finds nothing to extract. An empty interface or zone is rejected too, as neither could
// be undone.
bool Parse(const std::string& text, Record* r) {
    std::istringstream lines(text);
    return static_cast<bool>(std::getline(lines, r->interfaceName)) &&
           static_cast<bool>(std::getline(lines, r->zone)) &&
           static_cast<bool>(std::getline(lines, r->previous)) && !r->interfaceName.empty() &&
           !r->zone.empty();
}

}  // namespace

FirewalldZone::FirewalldZone(std::string runDir) : runDir_(std::move(runDir)) {}

std::string FirewalldZone::Open(const std::string& interfaceName) {
    Firewalld firewalld;
    Error error;
    std::string previous;
    // Without a known previous zone there is nothing to put back later, so no change is tried.
    if (!firewalld.ZoneOf(interfaceName, &previous, &error)) {
        if (error.Get()->name != nullptr && !NotRunning(error)) {
            BackEndLog("warning: firewalld did not tell the zone of " + interfaceName + " (" +
                       error.Text() + ")");
        }
        return {};
    }
    std::vector<std::string> zones;
    Error listError;
    firewalld.Call("getZones", {}, nullptr, &zones, &listError);
    std::string zone = "trusted";
    // The whole list is searched, so "nm-shared" wins wherever it stands: {"home", "nm-shared",
    // "trusted"} gives "nm-shared". An empty list leaves "trusted".
    for (const std::string& z : zones) {
        if (z == "nm-shared") {
            zone = z;
        }
    }
    if (previous == zone) {
        return zone;  // already there: nothing of ours to undo
    }
    // The record first: a crash right after the change still leaves what undoes it.
    if (WriteFileAtomically(runDir_, "firewalld.zone", Serialise({interfaceName, zone, previous}),
                            0600) != 0) {
        BackEndLog("warning: could not record the firewalld zone of " + interfaceName +
                   "; it is left as it is");
        return {};
    }
    Error changeError;
    // addInterface is for an interface bound to no zone. One that is already bound has to be moved
    // with changeZoneOfInterface instead.
    const bool changed =
        previous.empty()
            ? firewalld.Call("addInterface", {zone, interfaceName}, nullptr, nullptr, &changeError)
            : firewalld.Call("changeZoneOfInterface", {zone, interfaceName}, nullptr, nullptr,
                             &changeError);
    // Nothing was moved, so the record just written is removed again; otherwise Restore would act
    // on a change that never happened.
    if (!changed) {
        BackEndLog("warning: firewalld refused to put " + interfaceName + " into zone " + zone +
                   " (" + changeError.Text() + ")");
        ::unlink(RecordPath().c_str());
        return {};
    }
    return zone;
}

void FirewalldZone::Restore() {
    std::string text;
    Record record;
    if (ReadWholeFile(RecordPath(), &text) != 0) {
        return;
    }
    // A record that does not parse can undo nothing, now or later, so it is removed.
    if (!Parse(text, &record)) {
        ::unlink(RecordPath().c_str());
        return;
    }
    Firewalld firewalld;
    Error error;
    std::string now;
    if (!firewalld.ZoneOf(record.interfaceName, &now, &error)) {
        // firewalld gone: its runtime changes went with it. Keep the record only while it may
        // still answer later (a call that failed for another reason).
        if (error.Get()->name == nullptr || NotRunning(error)) {
            ::unlink(RecordPath().c_str());
        } else {
            BackEndLog("warning: firewalld did not tell the zone of " + record.interfaceName +
                       " (" + error.Text() + ")");
        }
        return;
    }
    if (now == record.zone) {
        Error changeError;
        // Mirrors the two ways in. A record of wlan0, nm-shared, home calls
        // changeZoneOfInterface(home, wlan0); with an empty third field it calls
        // removeInterface(nm-shared, wlan0).
        const bool back =
            record.previous.empty()
                ? firewalld.Call("removeInterface", {record.zone, record.interfaceName}, nullptr,
                                 nullptr, &changeError)
                : firewalld.Call("changeZoneOfInterface", {record.previous, record.interfaceName},
                                 nullptr, nullptr, &changeError);
        // Returns before the unlink below, so the record survives and a later Restore can try
        // again.
        if (!back) {
            BackEndLog("warning: firewalld did not put " + record.interfaceName +
                       " back out of zone " + record.zone + " (" + changeError.Text() + ")");
            return;
        }
    }
    ::unlink(RecordPath().c_str());
}

}  // namespace qm::lnx
