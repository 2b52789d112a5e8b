#include "ctl/ctl_commands.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "ctl/ctl_qr.h"
#include "ctl/ctl_render.h"
#include "platform/linux/sharing/upstream.h"
#include "platform/sharing_api.h"
#include "remote/bus/call_results.h"
#include "service/api/bus_names.h"

namespace qm::ctl {

namespace {

using remote::CallOutcome;

bool SameId(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The word for nothing shared.
constexpr char kShareNothing[] = "none";

// The word quillmoorctl takes for an automatic choice the service lists ("" for a connection).
std::string AutomaticWord(const ConnectionRow& c) {
    return c.name == lnx::kAutomaticName ? lnx::kAutomaticWord
           : c.name == lnx::kVpnOnlyName ? lnx::kVpnOnlyWord
                                         : "";
}

// What --share-from takes: the automatic words, "none" and the connections' names.
template <typename IsHotspot>
std::string ShareFromChoices(const std::vector<ConnectionRow>& connections, IsHotspot isHotspot) {
    std::string words;
    for (const ConnectionRow& c : connections) {
        if (!AutomaticWord(c).empty()) {
            words += AutomaticWord(c) + ", ";
        }
    }
    words += kShareNothing;
    for (const ConnectionRow& c : connections) {
        if (AutomaticWord(c).empty() && !isHotspot(c)) {
            words += ", " + TerminalText(c.name);
        }
    }
    return words;
}

class Reporter {
public:
    explicit Reporter(std::ostream& err) : err_(err) {}
    int Fail(const std::string& what, const CallOutcome& outcome) {
        err_ << "quillmoorctl: " << what << ": " << Explain(outcome) << "\n";
        return kFailed;
    }
    int Fail(const std::string& sentence) {
        err_ << "quillmoorctl: " << sentence << "\n";
        return kFailed;
    }
    int BadUsage(const std::string& sentence) {
        err_ << "quillmoorctl: " << sentence << "\n";
        return kBadUsage;
    }

private:
    std::ostream& err_;
};

int Start(const Arguments& args, ServiceClient& service, const std::optional<std::string>& key,
          std::ostream& out, Reporter& report) {
    HotspotStatus before;
    if (CallOutcome o = service.Status(&before); !o.Ok()) {
        return report.Fail("cannot read the hotspot's state", o);
    }
    // Everything that can be checked is checked before anything changes.
    std::vector<ConnectionRow> connections;
    if (CallOutcome o = service.Connections(&connections); !o.Ok()) {
        return report.Fail("cannot read the connections", o);
    }
    const auto isHotspot = [&](const ConnectionRow& c) {
        return (!before.deviceId.empty() && SameId(c.id, before.deviceId)) ||
               (!before.interfaceName.empty() && c.name == before.interfaceName);
    };
    // What is shared: the connection named ("none": nothing), else the one the service shared
    // last while it is still there, or the automatic choice when nothing was ever shared; with
    // none, the hotspot serves its clients without sharing.
    std::optional<ConnectionRow> shared;
    if (args.shareFrom && *args.shareFrom != kShareNothing) {
        auto it = std::find_if(connections.begin(), connections.end(), [&](const ConnectionRow& c) {
            return SameId(c.id, *args.shareFrom) || c.name == *args.shareFrom ||
                   AutomaticWord(c) == *args.shareFrom;
        });
        if (it == connections.end()) {
            return report.BadUsage("there is no connection \"" + TerminalText(*args.shareFrom) +
                                   "\"; --share-from takes " +
                                   ShareFromChoices(connections, isHotspot) +
                                   ", or a connection's id (see 'quillmoorctl connections')");
        }
        if (isHotspot(*it)) {
            return report.Fail("the hotspot cannot share its own connection " +
                               TerminalText(it->name));
        }
        if (AutomaticWord(*it) == lnx::kVpnOnlyWord && it->status != netcon::NCS_CONNECTED) {
            return report.Fail(
                "no VPN carries this computer's traffic now, so a hotspot that shares only "
                "through a VPN would let nothing out: connect the VPN first, or use "
                "--share-from auto");
        }
        shared = *it;
    } else if (!args.shareFrom) {
        std::string last;
        if (CallOutcome o = service.LastShared(&last); !o.Ok()) {
            return report.Fail("cannot read the connection shared last", o);
        }
        auto it = std::find_if(connections.begin(), connections.end(), [&](const ConnectionRow& c) {
            return last.empty() ? AutomaticWord(c) == lnx::kAutomaticWord
                                : SameId(c.id, last) && !isHotspot(c);
        });
        if (it != connections.end()) {
            shared = *it;
        }
    }

    if (!before.modeAllowed) {
        // As the window does when it opens: a start needs the hosted network allowed.
        if (CallOutcome o = service.AllowMode(); !o.Ok()) {
            return report.Fail("cannot allow the hosted network", o);
        }
    }
    if (before.name.empty()) {
        // Never configured: the service's first name and limit, then what was given.
        if (CallOutcome o = service.InitSettings(); !o.Ok()) {
            return report.Fail("cannot make the first settings", o);
        }
        if (CallOutcome o = service.Status(&before); !o.Ok()) {
            return report.Fail("cannot read the hotspot's state", o);
        }
    }
    if (args.name || args.maxClients) {
        const std::string name = args.name.value_or(before.name);
        const std::uint32_t limit = args.maxClients.value_or(before.maxClients);
        if (CallOutcome o = service.SetSettings(name, limit); !o.Ok()) {
            return report.Fail("cannot store the name and client limit", o);
        }
    }
    if (key) {
        if (CallOutcome o = service.SetKey(*key); !o.Ok()) {
            return report.Fail("cannot store the key", o);
        }
    }
    // The hosted network first, then sharing: the hotspot's own connection exists only once
    // it runs. Started for the service itself, so it outlives this command.
    const bool wasActive = before.state == bus::kStateActive;
    if (CallOutcome o = service.ForceStart(); !o.Ok()) {
        return report.Fail("cannot start the hotspot", o);
    }
    auto undoStart = [&] {
        if (!wasActive) {
            service.ForceStop();
        }
    };
    HotspotStatus after;
    if (CallOutcome o = service.Status(&after); !o.Ok()) {
        undoStart();
        return report.Fail("cannot read the hotspot's state", o);
    }
    if (shared) {
        if (after.deviceId.empty()) {
            undoStart();
            return report.Fail("the hotspot has no connection of its own to share with");
        }
        if (CallOutcome o = service.Share(shared->id, bus::kRolePublic); !o.Ok()) {
            undoStart();
            return report.Fail("cannot share " + TerminalText(shared->name), o);
        }
        if (CallOutcome o = service.Share(after.deviceId, bus::kRolePrivate); !o.Ok()) {
            service.Unshare(shared->id);
            undoStart();
            return report.Fail(
                "cannot share " + TerminalText(shared->name) + " with the hotspot's clients", o);
        }
    }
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

int Stop(ServiceClient& service, std::ostream& out, Reporter& report) {
    // Sharing first, then the hosted network, as the window stops them.
    if (CallOutcome o = service.UnshareAll(); !o.Ok()) {
        return report.Fail("cannot stop sharing", o);
    }
    if (CallOutcome o = service.ForceStop(); !o.Ok()) {
        return report.Fail("cannot stop the hotspot", o);
    }
    out << "The hotspot is stopped.\n";
    return kDone;
}

}  // namespace

bool ValidPassphrase(const std::string& key) {
    return key.size() >= 8 && key.size() <= 63 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string Explain(const CallOutcome& outcome) {
    if (remote::ServiceMissing(outcome)) {
        return "the Quillmoor service is not running (start it with \"systemctl start "
               "quillmoord\", or \"sudo quillmoord\" in a terminal)";
    }
    if (outcome.errorName == bus::kErrorNotAuthorized ||
        outcome.errorName == "org.freedesktop.DBus.Error.AccessDenied" ||
        outcome.errorName == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") {
        const std::string reason = remote::DescribeOutcome(outcome);
        // The service names the action it asked for; a refusal by the bus itself does not.
        if (reason.find(bus::kControlAction) != std::string::npos ||
            reason.find(bus::kReadKeyAction) != std::string::npos) {
            return "refused: " + TerminalText(reason);
        }
        return "refused: " + TerminalText(reason) + " (the polkit action " + bus::kControlAction +
               " is needed)";
    }
    return TerminalText(remote::DescribeOutcome(outcome));
}

int RunCommand(const Arguments& args, ServiceClient& service, const std::optional<std::string>& key,
               std::ostream& out, std::ostream& err) {
    Reporter report(err);
    switch (args.command) {
        case Command::kStatus: {
            HotspotStatus status;
            if (CallOutcome o = service.Status(&status); !o.Ok()) {
                return report.Fail("cannot read the hotspot's state", o);
            }
            if (CallOutcome o = service.FirewallBlockers(&status.blockers); !o.Ok()) {
                return report.Fail("cannot read what other firewalls block", o);
            }
            std::vector<ConnectionRow> connections;
            if (CallOutcome o = service.Connections(&connections); !o.Ok()) {
                return report.Fail("cannot read the connections", o);
            }
            for (const ConnectionRow& c : connections) {
                if (c.role == bus::kRolePublic) {
                    status.sharedFrom = c.name;
                }
            }
            out << RenderStatus(status, args.json);
            return kDone;
        }
        case Command::kClients: {
            std::vector<ClientRow> clients;
            if (CallOutcome o = service.Clients(&clients); !o.Ok()) {
                return report.Fail("cannot read the clients", o);
            }
            out << RenderClients(clients, args.json);
            return kDone;
        }
        case Command::kConnections: {
            std::vector<ConnectionRow> connections;
            if (CallOutcome o = service.Connections(&connections); !o.Ok()) {
                return report.Fail("cannot read the connections", o);
            }
            out << RenderConnections(connections, args.json);
            return kDone;
        }
        case Command::kStart:
            return Start(args, service, key, out, report);
        case Command::kStop:
            return Stop(service, out, report);
        case Command::kQr:
            return RunQr(args, service, out, err);
        case Command::kBlocked: {
            std::vector<MacAddress> macs;
            if (CallOutcome o = service.Blocked(&macs); !o.Ok()) {
                return report.Fail("cannot read the blocked devices", o);
            }
            out << RenderBlocked(macs, args.json);
            return kDone;
        }
        case Command::kBlock:
            if (CallOutcome o = service.Block(*args.mac); !o.Ok()) {
                return report.Fail("cannot block " + MacColonText(*args.mac), o);
            }
            out << MacColonText(*args.mac) << " is blocked.\n" << kBlockedKeyHint << "\n";
            return kDone;
        case Command::kUnblock:
            if (CallOutcome o = service.Unblock(*args.mac); !o.Ok()) {
                return report.Fail("cannot unblock " + MacColonText(*args.mac), o);
            }
            out << MacColonText(*args.mac) << " may join again.\n";
            return kDone;
        case Command::kWidth: {
            if (!args.width) {
                std::string width;
                if (CallOutcome o = service.MaxChannelWidth(&width); !o.Ok()) {
                    return report.Fail("cannot read the widest channel", o);
                }
                out << (width == "widest" ? std::string("widest") : width + " MHz") << "\n";
                return kDone;
            }
            if (CallOutcome o = service.SetMaxChannelWidth(*args.width); !o.Ok()) {
                return report.Fail("cannot hold the channel width at " + *args.width, o);
            }
            out << (*args.width == "widest"
                        ? std::string("The hotspot uses the widest channel it can")
                        : "The hotspot uses channels of " + *args.width + " MHz at most")
                << " from its next start.\n";
            return kDone;
        }
        case Command::kNone:
            break;
    }
    err << "quillmoorctl: a command is needed\nTry 'quillmoorctl --help'.\n";
    return kBadUsage;
}

}  // namespace qm::ctl
