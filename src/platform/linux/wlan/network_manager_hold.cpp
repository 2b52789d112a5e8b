/*
 * Switches NetworkManager's management of an interface off and on again over D-Bus, with a text
 * file of interface names as the memory between the two. Take looks up the device, checks that it
 * is managed, writes the name to the file and only then changes the property. GiveBack walks the
 * names in the file, restores each device that is still unmanaged and keeps the names that have to
 * be tried again. Both open a bus connection for the one call and block until the replies arrive
 * or time out.
 */
#include "platform/linux/wlan/network_manager_hold.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/linux/common/bus_handles.h"
#include "platform/linux/common/files.h"
#include "platform/linux/common/log.h"

namespace qm::lnx {
namespace {

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kPath[] = "/org/freedesktop/NetworkManager";
constexpr char kManager[] = "org.freedesktop.NetworkManager";
constexpr char kDevice[] = "org.freedesktop.NetworkManager.Device";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kUnknownDevice[] = "org.freedesktop.NetworkManager.UnknownDevice";
// Must stay the same as the file name in RecordPath(): the record is written under this name but
// read and deleted through that path.
constexpr char kRecordName[] = "networkmanager.taken";
// In microseconds, so 10 seconds for each call. Take makes up to three calls in a row (look up,
// read, set) and can therefore block for about 30 seconds.
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;

using Error = BusError;

// A blocking client of NetworkManager. Calls never start it through bus activation: one that
// does not run is left alone.
class NetworkManager {
public:
    // A failed connection is not reported here. bus_ stays empty, NewCall then returns null, and
    // each public method gives false without sending anything.
    NetworkManager() {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) >= 0) {
            bus_.reset(bus);
        }
    }

    // The device object of `interfaceName`; false when NetworkManager cannot tell (an interface
    // it does not know gives kUnknownDevice).
    bool DeviceOf(const std::string& interfaceName, std::string* path, Error* error) {
        MessagePtr reply;
        if (!Call(kPath, kManager, "GetDeviceByIpIface", &reply, error, 's',
                  interfaceName.c_str())) {
            return false;
        }
        // The string read belongs to the reply message, so it is copied into *path before reply is
        // released on return.
        const char* object = nullptr;
        if (sd_bus_message_read_basic(reply.get(), 'o', &object) < 0 || object == nullptr) {
            return false;
        }
        *path = object;
        return true;
    }

    bool Managed(const std::string& device, bool* managed, Error* error) {
        MessagePtr reply;
        if (!Call(device.c_str(), kProperties, "Get", &reply, error, 's', kDevice, 's',
                  "Managed")) {
            return false;
        }
        // sd-bus stores a D-Bus boolean in an int; passing a bool's address here would let it
        // write past the variable.
        int value = 0;
        if (sd_bus_message_read(reply.get(), "v", "b", &value) < 0) {
            return false;
        }
        *managed = value != 0;
        return true;
    }

    bool SetManaged(const std::string& device, bool managed, Error* error) {
        MessagePtr call = NewCall(device.c_str(), kProperties, "Set");
        const int value = managed ? 1 : 0;
        // The variant takes its own type code before the value, so "ssv" is followed by interface,
        // property, "b" and the int.
        if (!call || sd_bus_message_append(call.get(), "ssv", kDevice, "Managed", "b", value) < 0) {
            return false;
        }
        return Send(call.get(), nullptr, error);
    }

private:
    MessagePtr NewCall(const char* path, const char* interface, const char* member) {
        sd_bus_message* raw = nullptr;
        if (!bus_ || sd_bus_message_new_method_call(bus_.get(), &raw, kService, path, interface,
                                                    member) < 0) {
            return nullptr;
        }
        MessagePtr call(raw);
        sd_bus_message_set_auto_start(call.get(), 0);
        return call;
    }

    // Calls a method whose arguments are all strings: pairs of type code and value.
    template <typename... Args>
    bool Call(const char* path, const char* interface, const char* member, MessagePtr* reply,
              Error* error, Args... args) {
        MessagePtr call = NewCall(path, interface, member);
        if (!call || !AppendAll(call.get(), args...)) {
            return false;
        }
        return Send(call.get(), reply, error);
    }

    static bool AppendAll(sd_bus_message*) { return true; }
    // Takes one type and value pair per round and hands on the rest; the overload without pairs
    // ends the recursion. Get's arguments 's', kDevice, 's', "Managed" take two rounds. The first
    // failed append stops it, and the message is not sent.
    template <typename... Rest>
    static bool AppendAll(sd_bus_message* m, char type, const char* value, Rest... rest) {
        return sd_bus_message_append_basic(m, type, value) >= 0 && AppendAll(m, rest...);
    }

    bool Send(sd_bus_message* call, MessagePtr* reply, Error* error) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_call(bus_.get(), call, kCallTimeoutUs, error->Get(), &raw) < 0) {
            return false;
        }
        // Takes ownership at once, so the reply is released even when the caller passed no place
        // for it, as SetManaged does.
        MessagePtr owned(raw);
        if (reply != nullptr) {
            *reply = std::move(owned);
        }
        return true;
    }

    BusPtr bus_;
};

// One name per line, in file order, without blanks or repeats: "wlan0\n\nwlan1\nwlan0\n" gives
// wlan0, wlan1. A file that cannot be read gives the same empty list as an empty one.
std::vector<std::string> ReadRecord(const std::string& path) {
    std::string text;
    std::vector<std::string> names;
    if (ReadWholeFile(path, &text) != 0) {
        return names;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && std::find(names.begin(), names.end(), line) == names.end()) {
            names.push_back(line);
        }
    }
    return names;
}

std::string Serialise(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        text += n + "\n";
    }
    return text;
}

}  // namespace

NetworkManagerHold::NetworkManagerHold(std::string stateDir) : stateDir_(std::move(stateDir)) {}

bool NetworkManagerHold::Take(const std::string& interfaceName) {
    NetworkManager nm;
    Error error;
    std::string device;
    bool managed = false;
    // The order matters: Managed needs the path that DeviceOf fills in. Either failure leaves its
    // reason in the one error object, which is checked below.
    if (!nm.DeviceOf(interfaceName, &device, &error) || !nm.Managed(device, &managed, &error)) {
        if (!error.Absent() && !error.Is(kUnknownDevice)) {
            BackEndLog("warning: NetworkManager did not tell whether it manages " + interfaceName +
                       " (" + error.Text() + ")");
        }
        return false;
    }
    if (!managed) {
        return false;  // NetworkManager keeps its hands off it already
    }
    // The record first: a crash right after the change still leaves what undoes it.
    std::vector<std::string> names = ReadRecord(RecordPath());
    // The name may still be in the record from an earlier take that was not undone. It is then not
    // added twice, and the failure path below must not remove it.
    const bool known = std::find(names.begin(), names.end(), interfaceName) != names.end();
    if (!known) {
        names.push_back(interfaceName);
    }
    // Without a record on disk nothing could undo the change later, so the interface is not taken
    // at all.
    if (EnsurePrivateDir(stateDir_) != 0 ||
        WriteFileAtomically(stateDir_, kRecordName, Serialise(names), 0600) != 0) {
        BackEndLog("warning: could not record that " + interfaceName +
                   " is taken from NetworkManager; it is left to NetworkManager");
        return false;
    }
    Error setError;
    if (!nm.SetManaged(device, false, &setError)) {
        BackEndLog("warning: NetworkManager did not hand over " + interfaceName + " (" +
                   setError.Text() + "); it stays with NetworkManager");
        if (!known) {
            // Removes exactly the name added above, since push_back put it last. Names from
            // earlier takes stay recorded.
            names.pop_back();
            if (names.empty()) {
                ::unlink(RecordPath().c_str());
            } else {
                WriteFileAtomically(stateDir_, kRecordName, Serialise(names), 0600);
            }
        }
        return false;
    }
    BackEndLog("took " + interfaceName + " from NetworkManager for the hotspot");
    return true;
}

void NetworkManagerHold::GiveBack() {
    const std::vector<std::string> names = ReadRecord(RecordPath());
    if (names.empty()) {
        ::unlink(RecordPath().c_str());
        return;
    }
    NetworkManager nm;
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        // Fresh for each name, so that one interface's failure is not mistaken for the next one's.
        Error error;
        std::string device;
        bool managed = true;
        if (!nm.DeviceOf(name, &device, &error) || !nm.Managed(device, &managed, &error)) {
            // Without NetworkManager its runtime changes went with it; an interface it no
            // longer knows has gone. Either way there is nothing to give back.
            if (!error.Absent() && !error.Is(kUnknownDevice)) {
                BackEndLog("warning: NetworkManager did not tell whether it manages " + name +
                           " (" + error.Text() + ")");
                kept.push_back(name);
            }
            continue;
        }
        if (managed) {
            continue;  // someone gave it back meanwhile
        }
        Error setError;
        if (!nm.SetManaged(device, true, &setError)) {
            BackEndLog("warning: NetworkManager did not take " + name + " back (" +
                       setError.Text() + ")");
            kept.push_back(name);
            continue;
        }
        BackEndLog("gave " + name + " back to NetworkManager");
    }
    // The old record stays whole until the loop is done. After a crash halfway, the next call goes
    // through all names again and skips those already managed. If wlan0 was given back and wlan1
    // refused, the file now holds just "wlan1\n".
    if (kept.empty()) {
        ::unlink(RecordPath().c_str());
    } else {
        WriteFileAtomically(stateDir_, kRecordName, Serialise(kept), 0600);
    }
}

}  // namespace qm::lnx
