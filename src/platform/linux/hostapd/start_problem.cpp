/*
 * Puts a start failure into words and into an error code. ExplainHostapdFailure searches hostapd's
 * log for known phrases, picks one StartObstacle and has MakeProblem build the message through
 * DescribeObstacle. StartError maps the same obstacles to result codes independently of the text.
 * The small helpers at the top supply wording for facts that the StartContext leaves empty, so
 * most messages still read as sentences when little is known.
 */
#include "platform/linux/hostapd/start_problem.h"

#include <array>
#include <initializer_list>

namespace qm::lnx {
namespace {

std::string Interface(const StartContext& c) {
    return c.interfaceName.empty() ? std::string("the hotspot interface") : c.interfaceName;
}

// Worded apart from DomainText in radio_choice.cpp: an empty country reads "in force" here, and a
// known one follows without "of".
std::string Domain(const StartContext& c) {
    if (c.country.empty()) {
        return "the regulatory domain in force";
    }
    if (c.country == "00") {
        return "the world regulatory domain (00)";
    }
    return "the regulatory domain " + c.country;
}

// Starts with a capital because the messages that use it open with it. A channel of 0 or less
// counts as not known.
std::string Channel(const StartContext& c) {
    return c.channel > 0 ? "Channel " + std::to_string(c.channel) : std::string("The channel");
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Searches the log as a whole, not line by line. It tells that one of the parts occurs somewhere,
// but not which one or where.
bool AnyLine(std::string_view log, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) {
        if (Contains(log, part)) {
            return true;
        }
    }
    return false;
}

// Lines that every failed run prints and that say nothing about the cause.
bool IsNoise(std::string_view line) {
    constexpr std::array<std::string_view, 9> kNoise = {
        "interface state ",          "AP-DISABLED", "AP-ENABLED",          "CTRL-EVENT-TERMINATING",
        "hostapd_free_hapd_data",    "ELOOP:",      "Configuration file:", "Using interface",
        "Unable to setup interface",
    };
    // The phrase may stand anywhere in the line, since an interface name or other prefix can come
    // before it. A phrase added to the list therefore hides every line that contains it, so it
    // must not occur in lines that explain a cause.
    for (std::string_view n : kNoise) {
        if (Contains(line, n)) {
            return true;
        }
    }
    // Blank lines count as noise too, including one that holds only a carriage return.
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The first line that tells more than the failure itself, at most 200 bytes.
std::string TellingLine(std::string_view log) {
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        // The last line may lack its newline. It then runs to the end of the log, and start = end
        // + 1 lands past the size, which ends the loop.
        if (end == std::string_view::npos) {
            end = log.size();
        }
        const std::string_view line = log.substr(start, end - start);
        if (!IsNoise(line)) {
            return std::string(line.substr(0, 200));
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string DescribeObstacle(StartObstacle obstacle, const StartContext& c) {
    // There is no default label, so a compiler that checks switches over enums can point out an
    // obstacle that was added without a message. The return after the switch covers values outside
    // the enumerators.
    switch (obstacle) {
        case StartObstacle::kNone:
            return {};
        case StartObstacle::kSoftBlocked:
            return "The Wi-Fi radio of " + Interface(c) +
                   " is switched off in software (rfkill soft block). Switch Wi-Fi on, for "
                   "example with \"rfkill unblock wifi\", and start again.";
        case StartObstacle::kHardBlocked:
            return "The Wi-Fi radio of " + Interface(c) +
                   " is switched off by a hardware switch or key (rfkill hard block). Turn it "
                   "on with that switch and start again.";
        case StartObstacle::kBlocked:
            return "The Wi-Fi radio of " + Interface(c) +
                   " is switched off (rfkill). Switch Wi-Fi on and start again.";
        case StartObstacle::kNoAccessPointRadio:
            // The name is tested here instead of using Interface(), because without a name the
            // statement is about all adapters of the computer and needs a different sentence.
            return c.interfaceName.empty()
                       ? "No Wi-Fi adapter of this computer can be an access point."
                       : c.interfaceName +
                             " cannot be an access point: it is not a Wi-Fi interface whose "
                             "radio supports access-point mode.";
        case StartObstacle::kInterfaceMissing:
            return "The interface " + Interface(c) +
                   " does not exist. Plug the adapter in or name another interface in the "
                   "configuration.";
        case StartObstacle::kChannelForbidden:
            return Channel(c) + " may not be used for an access point under " + Domain(c) +
                   ". Choose another channel in the configuration.";
        case StartObstacle::kChannelUnavailable:
            return Channel(c) + " is not available on the radio of " + Interface(c) +
                   " (the radio lacks it, or " + Domain(c) +
                   " disables it). Choose another channel in the configuration.";
        case StartObstacle::kCountryUnknown:
            // The country is inserted as it is, without the fallback that Domain() has, so whoever
            // reports this obstacle has to fill it in.
            return "The country " + c.country +
                   " has no rules in the regulatory database. Set a valid country in the "
                   "configuration.";
        case StartObstacle::kInterfaceBusy:
            // otherPid is 0 unless the other hostapd is known, and then the message can only speak
            // of another program in general.
            return c.otherPid > 0
                       ? "Another hostapd (process " + std::to_string(c.otherPid) +
                             ") already runs on " + Interface(c) + ". Stop it and start again."
                       : Interface(c) +
                             " is in use by another program (another hostapd, or a Wi-Fi "
                             "connection on it). Stop it and start again.";
        case StartObstacle::kOther:
            // hostapd's own line is appended unchanged and gets no full stop. Without a detail the
            // sentence is closed here.
            return "hostapd could not run the hotspot on " + Interface(c) +
                   (c.detail.empty() ? std::string(".") : ": " + c.detail);
    }
    return {};
}

Win32Error StartError(StartObstacle obstacle) {
    // Several obstacles share a code, for example all three rfkill cases give ERROR_NOT_READY, so
    // the obstacle cannot be recovered from the code. kOther leaves the switch to share the
    // general failure with values outside the enumerators.
    switch (obstacle) {
        case StartObstacle::kNone:
            return ERROR_SUCCESS;
        case StartObstacle::kSoftBlocked:
        case StartObstacle::kHardBlocked:
        case StartObstacle::kBlocked:
            return ERROR_NOT_READY;
        case StartObstacle::kNoAccessPointRadio:
            return ERROR_NOT_SUPPORTED;
        case StartObstacle::kInterfaceMissing:
            return ERROR_NOT_FOUND;
        case StartObstacle::kChannelForbidden:
        case StartObstacle::kChannelUnavailable:
        case StartObstacle::kCountryUnknown:
            return ERROR_BAD_CONFIGURATION;
        case StartObstacle::kInterfaceBusy:
            return ERROR_BUSY;
        case StartObstacle::kOther:
            break;
    }
    return ERROR_GEN_FAILURE;
}

StartProblem ExplainHostapdFailure(std::string_view log, StartContext context) {
    // The first phrase found decides, and one failed run can print several of them, so the order
    // of the tests matters. kOther stays when none matches, hence the result is never kNone and
    // always converts to true.
    StartObstacle obstacle = StartObstacle::kOther;
    // The two rfkill lines that name the kind of block come before the general "due to RF-kill". A
    // log with both would otherwise give the vaguer kBlocked.
    if (Contains(log, "rfkill: WLAN hard blocked")) {
        obstacle = StartObstacle::kHardBlocked;
    } else if (Contains(log, "rfkill: WLAN soft blocked")) {
        obstacle = StartObstacle::kSoftBlocked;
    } else if (Contains(log, "due to RF-kill")) {
        obstacle = StartObstacle::kBlocked;
    } else if (Contains(log, "not allowed for AP mode")) {
        // "Frequency 2472 (primary) not allowed for AP mode, flags: 0x... NO-IR"
        obstacle = StartObstacle::kChannelForbidden;
    } else if (AnyLine(log, {"not found from the channel list",
                             "Hardware does not support configured channel",
                             "Could not select hw_mode and channel"})) {
        obstacle = StartObstacle::kChannelUnavailable;
    } else if (AnyLine(log,
                       {"ctrl_iface exists and seems to be in use", "Device or resource busy"})) {
        // Tested ahead of the driver phrases at the end of the chain. A log that holds both
        // "Device or resource busy" and "Could not configure driver mode" is thus reported as a
        // busy interface and not as a radio that cannot be an access point.
        obstacle = StartObstacle::kInterfaceBusy;
    } else if (Contains(log, "No such device")) {
        // "ioctl(SIOCGIFINDEX): No such device", "Could not read interface wlan0 flags: ..."
        obstacle = StartObstacle::kInterfaceMissing;
    } else if (AnyLine(
                   log,
                   {"'nl80211' generic netlink not found", "Failed to initialize driver 'nl80211'",
                    "nl80211 driver initialization failed", "Could not configure driver mode",
                    "into AP mode", "does not support authentication/association"})) {
        // These phrases tell least about the cause, so they count only after the tests for a busy
        // or missing interface have failed.
        obstacle = StartObstacle::kNoAccessPointRadio;
    }
    // Only the message for kOther uses the detail. The context was passed by value, so the
    // caller's copy stays as it was.
    if (obstacle == StartObstacle::kOther) {
        context.detail = TellingLine(log);
    }
    return MakeProblem(obstacle, context);
}

}  // namespace qm::lnx
