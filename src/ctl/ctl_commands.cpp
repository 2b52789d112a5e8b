/*
 * Carries out one parsed command through calls to the service and turns the outcome into text and
 * an exit code. RunCommand picks the handler; results go to `out`, while reasons for failure go to
 * `err`, mostly through a Reporter whose return value is the exit code. A handler gives up at its
 * first failed call. Starting is the long path: it reads the state and the connections, settles
 * what to share, stores settings and key, starts the hotspot and then enables sharing, taking the
 * start back if a later step fails. Stopping goes the other way round, sharing before hotspot.
 */
#include "ctl/ctl_commands.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "ctl/ctl_qr.h"
#include "ctl/ctl_render.h"
#include "platform/linux/sharing/upstream.h"
#include "service/api/bus_names.h"

namespace qm::ctl {

namespace {

using client::ServiceClient;
using client::ServiceError;

// Compares without regard to ASCII case, so "ETH0" and "eth0" are the same id. The sizes are
// compared first because this form of std::equal reads as many characters from b as a has, and
// would run past the end of a shorter b.
bool SameId(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: std::tolower is undefined for a negative char, which a byte
               // above 0x7F is where char is signed.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The word for nothing shared.
constexpr char kShareNothing[] = "none";

// The word quillmoorctl takes for an automatic choice the service lists ("" for a connection).
std::string AutomaticWord(const ConnectionRow& c) {
    // The choice is recognised by the row's name, not its id.
    return c.name == lnx::kAutomaticName ? lnx::kAutomaticWord
           : c.name == lnx::kVpnOnlyName ? lnx::kVpnOnlyWord
                                         : "";
}

// What --share-from takes: the automatic words, "none" and the connections' names.
template <typename IsHotspot>
std::string ShareFromChoices(const std::vector<ConnectionRow>& connections, IsHotspot isHotspot) {
    // Two passes put the automatic words first, whatever order the service lists the rows in. An
    // automatic row with the word "auto" and a connection named Wired give "auto, none, Wired".
    std::string words;
    for (const ConnectionRow& c : connections) {
        if (!AutomaticWord(c).empty()) {
            words += AutomaticWord(c) + ", ";
        }
    }
    // This word is always present, so the first loop can end each entry with a comma and the
    // second can begin each with one, and none is left over.
    words += kShareNothing;
    for (const ConnectionRow& c : connections) {
        if (AutomaticWord(c).empty() && !isHotspot(c)) {
            words += ", " + TerminalText(c.name);
        }
    }
    return words;
}

// Writes a failure and returns its exit code, so a handler can report and leave in one return
// statement. It holds a reference to the stream, which must outlive it.
class Reporter {
public:
    explicit Reporter(std::ostream& err) : err_(err) {}
    // For a failed service call: `what` says what was attempted, and Explain adds the reason.
    int Fail(const std::string& what, const ServiceError& error) {
        err_ << "quillmoorctl: " << what << ": " << Explain(error) << "\n";
        return kFailed;
    }
    int Fail(const std::string& sentence) {
        err_ << "quillmoorctl: " << sentence << "\n";
        return kFailed;
    }
    // Exit code 2 instead of 1, for a request that could not be understood as typed.
    int BadUsage(const std::string& sentence) {
        err_ << "quillmoorctl: " << sentence << "\n";
        return kBadUsage;
    }

private:
    std::ostream& err_;
};

// Up to Configure nothing has changed, so an early return leaves the service as it was. A failure
// after that keeps the name, limit and key already stored; only the start and the sharing are
// taken back.
int Start(const Arguments& args, ServiceClient& service, const std::optional<std::string>& key,
          std::ostream& out, Reporter& report) {
    client::HotspotProperties before;
    if (ServiceError e = service.Hotspot(&before); !e.Ok()) {
        return report.Fail("cannot read the hotspot's state", e);
    }
    // Everything that can be checked is checked before anything changes.
    client::SharingProperties sharing;
    if (ServiceError e = service.Sharing(&sharing); !e.Ok()) {
        return report.Fail("cannot read the connections", e);
    }
    const std::vector<ConnectionRow>& connections = sharing.connections;
    // The interface name can be empty, and without the first test it would then match a row with
    // an empty id. It is the name read before the start.
    const auto isHotspot = [&](const ConnectionRow& c) {
        return !before.interfaceName.empty() && c.id == before.interfaceName;
    };
    // What is shared: the connection named ("none": nothing), else the one the service shared
    // last while it is still there, or the automatic choice when nothing was ever shared; with
    // none, the hotspot serves its clients without sharing.
    std::optional<ConnectionRow> shared;
    // "none" enters neither this branch nor the next, because shareFrom is set, and so `shared`
    // stays empty.
    if (args.shareFrom && *args.shareFrom != kShareNothing) {
        auto it = std::find_if(connections.begin(), connections.end(), [&](const ConnectionRow& c) {
            // The id may differ in case; the name and the automatic word must match exactly. When
            // several rows match, the first in the service's order is taken.
            return SameId(c.id, *args.shareFrom) || c.name == *args.shareFrom ||
                   AutomaticWord(c) == *args.shareFrom;
        });
        // An unknown connection is bad usage (2); the two refusals below are about a connection
        // that does exist, and are failures (1).
        if (it == connections.end()) {
            return report.BadUsage("there is no connection \"" + TerminalText(*args.shareFrom) +
                                   "\"; --share-from takes " +
                                   ShareFromChoices(connections, isHotspot) +
                                   ", or a connection's id (see 'quillmoorctl connections')");
        }
        // Sharing needs two different connections, one public and one private, and the hotspot's
        // own takes the private role below.
        if (isHotspot(*it)) {
            return report.Fail("the hotspot cannot share its own connection " +
                               TerminalText(it->name));
        }
        if (AutomaticWord(*it) == lnx::kVpnOnlyWord && it->state != "connected") {
            return report.Fail(
                "no VPN carries this computer's traffic now, so a hotspot that shares only "
                "through a VPN would let nothing out: connect the VPN first, or use "
                "--share-from auto");
        }
        shared = *it;
    } else if (!args.shareFrom) {
        const std::string& last = sharing.lastShared;
        auto it = std::find_if(connections.begin(), connections.end(), [&](const ConnectionRow& c) {
            // With an empty `last` the automatic row is looked for, otherwise the row with that
            // id. The hotspot's own connection is passed over here without an error, since the
            // user did not name it.
            return last.empty() ? AutomaticWord(c) == lnx::kAutomaticWord
                                : SameId(c.id, last) && !isHotspot(c);
        });
        if (it != connections.end()) {
            shared = *it;
        }
    }

    // What was given, and the hotspot allowed to run, in one change.
    client::HotspotChanges changes;
    changes.name = args.name;
    changes.maxClients = args.maxClients;
    // Set only when needed, so a plain start of a hotspot already allowed to run leaves `changes`
    // empty and skips Configure.
    if (!before.allowed) {
        changes.allowed = true;
    }
    if (!changes.Empty()) {
        if (ServiceError e = service.Configure(changes); !e.Ok()) {
            return report.Fail("cannot store the settings", e);
        }
    }
    // A separate call after Configure: if it is refused, the name and limit above are already
    // stored.
    if (key) {
        if (ServiceError e = service.SetKey(*key, true); !e.Ok()) {
            return report.Fail("cannot store the key", e);
        }
    }
    // The hotspot first, then sharing: the hotspot's own connection exists only once it runs.
    // Started to stay, so it outlives this command.
    const bool wasActive = before.state == client::HotspotState::kActive;
    if (ServiceError e = service.Start(true); !e.Ok()) {
        return report.Fail("cannot start the hotspot", e);
    }
    // A hotspot that was running before this command is left running when a later step fails. The
    // result of Stop is not looked at, so the user is told of the failure that led here.
    auto undoStart = [&] {
        if (!wasActive) {
            service.Stop();
        }
    };
    // Read again because the interface name may have been empty before the start, and the name may
    // just have been changed.
    client::HotspotProperties after;
    if (ServiceError e = service.Hotspot(&after); !e.Ok()) {
        undoStart();
        return report.Fail("cannot read the hotspot's state", e);
    }
    if (shared) {
        if (after.interfaceName.empty()) {
            undoStart();
            return report.Fail("the hotspot has no connection of its own to share with");
        }
        // The connection takes the public role first, then the hotspot's interface the private
        // one. If this first call fails there is no role to take back, only the start.
        if (ServiceError e = service.Enable(shared->id, bus::kRolePublic); !e.Ok()) {
            undoStart();
            return report.Fail("cannot share " + TerminalText(shared->name), e);
        }
        // Here the public role is already in place, so it is taken back before the hotspot is
        // stopped.
        if (ServiceError e = service.Enable(after.interfaceName, bus::kRolePrivate); !e.Ok()) {
            service.Disable(shared->id);
            undoStart();
            return report.Fail(
                "cannot share " + TerminalText(shared->name) + " with the hotspot's clients", e);
        }
    }
    // The text uses `after`, so a name given with --name shows as the service now has it.
    out << "The hotspot \"" << TerminalText(after.name) << "\" is active";
    if (!after.interfaceName.empty()) {
        out << " on " << TerminalText(after.interfaceName);
    }
    if (shared) {
        out << ", sharing " << TerminalText(shared->name);
    } else {
        out << ", " << kNotSharing;
    }
    out << ".\n";
    return kDone;
}

// If sharing cannot be stopped, the hotspot is not touched and the command fails.
int Stop(ServiceClient& service, std::ostream& out, Reporter& report) {
    // Sharing first, then the hotspot, as the window stops them.
    if (ServiceError e = service.DisableAll(); !e.Ok()) {
        return report.Fail("cannot stop sharing", e);
    }
    if (ServiceError e = service.Stop(); !e.Ok()) {
        return report.Fail("cannot stop the hotspot", e);
    }
    out << "The hotspot is stopped.\n";
    return kDone;
}

// All three reads must succeed before anything is printed, so a failure leaves `out` empty and
// --json output is never cut short.
int ShowStatus(const Arguments& args, ServiceClient& service, std::ostream& out, Reporter& report) {
    client::HotspotProperties properties;
    if (ServiceError e = service.Hotspot(&properties); !e.Ok()) {
        return report.Fail("cannot read the hotspot's state", e);
    }
    HotspotStatus status = StatusOf(properties);
    if (ServiceError e = service.FirewallBlockers(&status.blockers); !e.Ok()) {
        return report.Fail("cannot read what other firewalls block", e);
    }
    client::SharingProperties sharing;
    if (ServiceError e = service.Sharing(&sharing); !e.Ok()) {
        return report.Fail("cannot read the connections", e);
    }
    // If several rows were public, the last would be named; with none, sharedFrom stays as
    // StatusOf left it.
    for (const ConnectionRow& c : sharing.connections) {
        if (c.role == bus::kRolePublic) {
            status.sharedFrom = c.name;
        }
    }
    out << RenderStatus(status, args.json);
    return kDone;
}

// Without a width it prints the stored one; with a width it stores it, and the running hotspot
// keeps its channel until the next start.
int ShowOrHoldWidth(const Arguments& args, ServiceClient& service, std::ostream& out,
                    Reporter& report) {
    if (!args.width) {
        client::HotspotProperties properties;
        if (ServiceError e = service.Hotspot(&properties); !e.Ok()) {
            return report.Fail("cannot read the widest channel", e);
        }
        // The stored value is either the word or a bare number, and only the number gets a unit:
        // "80" prints as "80 MHz".
        const std::string& width = properties.maxChannelWidth;
        out << (width == "widest" ? std::string("widest") : width + " MHz") << "\n";
        return kDone;
    }
    client::HotspotChanges changes;
    changes.maxChannelWidth = *args.width;
    if (ServiceError e = service.Configure(changes); !e.Ok()) {
        return report.Fail("cannot hold the channel width at " + *args.width, e);
    }
    out << (*args.width == "widest"
                ? std::string("The hotspot uses the widest channel it can")
                : "The hotspot uses channels of " + *args.width + " MHz at most")
        << " from its next start.\n";
    return kDone;
}

// `e` carries either the failed read or a bad reply found while parsing, so one test after the
// loop covers both.
int ShowBlocked(const Arguments& args, ServiceClient& service, std::ostream& out,
                Reporter& report) {
    client::HotspotProperties properties;
    ServiceError e = service.Hotspot(&properties);
    std::vector<MacAddress> macs;
    for (const std::string& text : properties.blockedDevices) {
        MacAddress mac{};
        // e.Ok() comes first to keep the earliest error. One unreadable address fails the whole
        // command, since a list lacking a device would pass for complete.
        if (e.Ok() && !ParseDeviceMac(std::string_view(text), &mac)) {
            e = ServiceError{client::ErrorKind::kBadReply, {}, {}};
        }
        // After a failed parse this adds an unusable entry, which does no harm: `e` is then set
        // and the list is not printed.
        macs.push_back(mac);
    }
    if (!e.Ok()) {
        return report.Fail("cannot read the blocked devices", e);
    }
    out << RenderBlocked(macs, args.json);
    return kDone;
}

}  // namespace

// Seven characters are too few and 64 too many, so a pre-shared key written as 64 hex digits is
// refused. Bytes above 0x7F fail whether char is signed (below 0x20) or unsigned (above 0x7E).
bool ValidPassphrase(const std::string& key) {
    return key.size() >= 8 && key.size() <= 63 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A missing service gets a fixed sentence that says how to start it; other errors use the text
// from client::Describe.
std::string Explain(const ServiceError& error) {
    if (error.kind == client::ErrorKind::kServiceMissing) {
        return "the Quillmoor service is not running (start it with \"systemctl start "
               "quillmoord\", or \"sudo quillmoord\" in a terminal)";
    }
    const std::string reason = client::Describe(error);
    if (error.kind == client::ErrorKind::kNotAuthorized) {
        // The service names the action it asked for; a refusal by the bus itself does not.
        if (reason.find(bus::kControlAction) != std::string::npos ||
            reason.find(bus::kReadKeyAction) != std::string::npos) {
            return "refused: " + TerminalText(reason);
        }
        // The reason named neither action, so the control action is added to tell the user which
        // right is lacking.
        return "refused: " + TerminalText(reason) + " (the polkit action " + bus::kControlAction +
               " is needed)";
    }
    return TerminalText(reason);
}

// Block and unblock read args.mac without a test. ParseArguments lets them through without an
// address only together with --help, so the caller must answer help before it comes here. `key` is
// used by start alone.
int RunCommand(const Arguments& args, ServiceClient& service, const std::optional<std::string>& key,
               std::ostream& out, std::ostream& err) {
    Reporter report(err);
    // There is no default case, so a compiler can warn when a new Command has no branch here.
    switch (args.command) {
        case Command::kStatus:
            return ShowStatus(args, service, out, report);
        case Command::kClients: {
            std::vector<ClientRow> clients;
            if (ServiceError e = service.Clients(&clients); !e.Ok()) {
                return report.Fail("cannot read the clients", e);
            }
            out << RenderClients(clients, args.json);
            return kDone;
        }
        case Command::kConnections: {
            client::SharingProperties sharing;
            if (ServiceError e = service.Sharing(&sharing); !e.Ok()) {
                return report.Fail("cannot read the connections", e);
            }
            out << RenderConnections(sharing.connections, args.json);
            return kDone;
        }
        case Command::kStart:
            return Start(args, service, key, out, report);
        case Command::kStop:
            return Stop(service, out, report);
        // RunQr takes `err` itself because it writes its own failure lines.
        case Command::kQr:
            return RunQr(args, service, out, err);
        case Command::kBlocked:
            return ShowBlocked(args, service, out, report);
        case Command::kBlock:
            if (ServiceError e = service.Block(*args.mac); !e.Ok()) {
                return report.Fail("cannot block " + MacColonText(*args.mac), e);
            }
            out << MacColonText(*args.mac) << " is blocked.\n" << kBlockedKeyHint << "\n";
            return kDone;
        case Command::kUnblock:
            if (ServiceError e = service.Unblock(*args.mac); !e.Ok()) {
                return report.Fail("cannot unblock " + MacColonText(*args.mac), e);
            }
            out << MacColonText(*args.mac) << " may join again.\n";
            return kDone;
        case Command::kWidth:
            return ShowOrHoldWidth(args, service, out, report);
        case Command::kNone:
            break;
    }
    err << "quillmoorctl: a command is needed\nTry 'quillmoorctl --help'.\n";
    return kBadUsage;
}

}  // namespace qm::ctl
