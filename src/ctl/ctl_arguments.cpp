/*
 * Turns the words of the command line into an Arguments value, or refuses them with one sentence
 * for the user. ParseArguments walks the words once from left to right, and the command read so
 * far decides what later words mean: a command's own options and its operand must follow it, while
 * --json, --help and --version may come before or after. What depends on the whole line, such as a
 * missing command or --json with start, is checked after the walk. The result is gathered in a
 * local value and handed over only on success, so a refused line leaves the caller's Arguments as
 * it was.
 */
#include "ctl/ctl_arguments.h"

#include <string_view>

#include "platform/hotspot_options.h"

namespace qm::ctl {

// The adjacent literals join into one string, so each line needs its own \n. The header's extern
// declaration gives this const array external linkage; without it the name would be local to this
// file. The option names, widths and exit codes repeat what the parser and ExitCode hold, so they
// have to change together.
const char kUsage[] =
    "Usage: quillmoorctl [--json] COMMAND [OPTIONS]\n"
    "       quillmoorctl --help | --version\n"
    "\n"
    "Drives the Quillmoor hotspot through its service (quillmoord) on the system bus.\n"
    "\n"
    "Commands:\n"
    "  status        the hosted network's state, name, client limit and interface, the\n"
    "                standard and channel width it runs with (\"Wi-Fi 5, 80 MHz\"), and\n"
    "                what other firewalls block of the shared traffic (and how to allow it)\n"
    "  clients       the clients joined: MAC address, IP address, host name, time joined,\n"
    "                time connected, and where the radio reports them signal and bytes\n"
    "  connections   the connections that can share or be shared, with their roles\n"
    "  start [--name NAME] [--max-clients N] [--share-from CONNECTION] [--key-file FILE]\n"
    "                stores the name, limit and key given, starts the hotspot (it stays up\n"
    "                after this command ends) and shares CONNECTION (an id or a name from\n"
    "                'connections') with its clients: 'auto' for whatever connection the\n"
    "                system uses (followed as it changes: a VPN coming up or down, another\n"
    "                Wi-Fi network), 'vpn' for the same but only while it is a VPN (the\n"
    "                clients get no traffic out otherwise; refused while no VPN is up),\n"
    "                'none' for a hotspot that shares nothing. Without --share-from, the\n"
    "                connection shared last, or 'auto' the first time. An unknown CONNECTION\n"
    "                exits 2 with the names it takes. The key is the first line of FILE, or\n"
    "                of standard input when that is not a terminal (asked for on a terminal);\n"
    "                an empty key keeps the stored one. It is never taken from the command\n"
    "                line, which other users can read.\n"
    "  stop          stops sharing and the hotspot\n"
    "  qr [--png FILE] [--light-background]\n"
    "                the join code: a QR code a phone's camera reads to join the network as\n"
    "                stored now, printed with block characters (for light text on a dark\n"
    "                background, or dark on light with --light-background), or written to\n"
    "                FILE as a PNG image. Reading the key needs the right to control.\n"
    "  block MAC     keeps the device out of the hotspot: disconnected now and refused until\n"
    "                it is unblocked, across restarts. MAC is six pairs of hex digits joined\n"
    "                by ':' or by '-' (aa:bb:cc:dd:ee:ff)\n"
    "  unblock MAC   lets the device join again\n"
    "  blocked       the devices kept out\n"
    "  width [WIDTH] the widest channel the hotspot may use from its next start: widest (as\n"
    "                wide as the radio and the regulatory domain allow), 20, 40 or 80 (MHz);\n"
    "                without WIDTH, the stored one. A width the radio or the domain cannot\n"
    "                have is refused with the reason.\n"
    "\n"
    "Options:\n"
    "  --json        machine-readable output (status, clients, connections, blocked)\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "Exit codes: 0 done, 1 refused or failed (the reason on standard error), 2 bad usage.\n";

namespace {

// Takes digits only, so a sign, a space or a unit is refused. *value is written only on success.
bool ParseCount(std::string_view text, std::uint32_t* value) {
    // Nine digits at most keep v from wrapping: 999999999 fits in 32 bits, while ten digits could
    // pass 4294967295. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    std::uint32_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        // "2007" goes 2, 20, 200, 2007.
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

// `error` is set before each return of false. A repeated option replaces its earlier value, so
// "start --name A --name B" names the network B.
bool ParseArguments(const std::vector<std::string>& args, Arguments* out, std::string* error) {
    Arguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A view into args[i]; it stays valid when the value lambda moves i on, since args itself
        // does not change.
        std::string_view arg = args[i];
        std::string inlineValue;
        bool hasInlineValue = false;
        // Splits at the first '=' only, so --name=a=b has the value a=b. The value is copied out
        // before arg is cut down to the option's name, which the comparisons below and the error
        // sentences use.
        if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
            inlineValue = std::string(arg.substr(arg.find('=') + 1));
            arg = arg.substr(0, arg.find('='));
            hasInlineValue = true;
        }
        // The value of an option that takes one: "--name=X" or "--name X".
        auto value = [&](std::string* text) {
            // An empty value after '=' still counts as given, so --name= ends in the length error
            // and does not take the next word.
            if (hasInlineValue) {
                *text = inlineValue;
                return true;
            }
            // The next word is taken as it stands, even when it begins with a dash: "--name -x"
            // gives the name -x. Moving i on keeps the loop from reading that word a second time
            // as an argument.
            if (i + 1 >= args.size()) {
                *error = std::string(arg) + " needs a value";
                return false;
            }
            *text = args[++i];
            return true;
        };
        // Looks at the command read so far: "qr --png F" passes and "--png F qr" is refused.
        // startOnly works the same way.
        auto qrOnly = [&] {
            if (parsed.command != Command::kQr) {
                *error = std::string(arg) + " belongs to the qr command";
                return false;
            }
            return true;
        };
        auto startOnly = [&] {
            if (parsed.command != Command::kStart) {
                *error = std::string(arg) + " belongs to the start command";
                return false;
            }
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--version") {
            parsed.version = true;
        } else if (arg == "--json") {
            parsed.json = true;
        } else if (arg == "--name") {
            // startOnly runs first, so a misplaced --name is reported as misplaced before its
            // value is looked for.
            if (!startOnly() || !value(&text)) {
                return false;
            }
            // size() counts bytes, the unit in which Wi-Fi limits a network name, so a letter that
            // UTF-8 writes in two bytes counts twice.
            if (text.empty() || text.size() > 32) {
                *error = "the network name must be 1 to 32 bytes long";
                return false;
            }
            parsed.name = text;
        } else if (arg == "--max-clients") {
            std::uint32_t count = 0;
            if (!startOnly() || !value(&text)) {
                return false;
            }
            // count is compared only after ParseCount has succeeded. 0 fails the lower bound, and
            // 2008 is the first number above the upper one.
            if (!ParseCount(text, &count) || count < 1 || count > kMaxClientsLimit) {
                *error =
                    "--max-clients takes a number from 1 to " + std::to_string(kMaxClientsLimit);
                return false;
            }
            parsed.maxClients = count;
        } else if (arg == "--share-from") {
            if (!startOnly() || !value(&text)) {
                return false;
            }
            if (text.empty()) {
                *error = "--share-from needs a connection (see 'quillmoorctl connections')";
                return false;
            }
            parsed.shareFrom = text;
        } else if (arg == "--key-file") {
            if (!startOnly() || !value(&text)) {
                return false;
            }
            parsed.keyFile = text;
        } else if (arg == "--png") {
            if (!qrOnly() || !value(&text)) {
                return false;
            }
            if (text.empty()) {
                *error = "--png needs a file name";
                return false;
            }
            parsed.pngFile = text;
        } else if (arg == "--light-background") {
            if (!qrOnly()) {
                return false;
            }
            parsed.lightBackground = true;
        } else if (arg == "--key" || arg.starts_with("--key=") || arg == "--password") {
            *error =
                "the key is not taken from the command line (other users can read it "
                "there): give it on standard input or with --key-file FILE";
            return false;
        } else if (arg.starts_with("-")) {
            *error = "unknown option " + std::string(arg);
            return false;
        } else if ((parsed.command == Command::kBlock || parsed.command == Command::kUnblock) &&
                   !parsed.mac) {
            // Only the first plain word after block or unblock lands here; once parsed.mac is set,
            // a second one goes on to the "unexpected argument" branch. This test and the one for
            // width must stay ahead of that branch, which takes every plain word once a command is
            // known.
            MacAddress mac{};
            if (!ParseDeviceMac(arg, &mac)) {
                *error = "\"" + std::string(arg) +
                         "\" is not a device's MAC address (six pairs of hex digits joined by "
                         "':' or by '-', such as aa:bb:cc:dd:ee:ff; not a group address)";
                return false;
            }
            parsed.mac = mac;
        } else if (parsed.command == Command::kWidth && !parsed.width) {
            ChannelWidth width{};
            if (!ParseWidthName(arg, &width)) {
                *error =
                    "\"" + std::string(arg) + "\" is not a channel width (widest, 20, 40 or 80)";
                return false;
            }
            // The text is kept because the service is sent the name; the parsed width only proves
            // that the name is a known one.
            parsed.width = std::string(arg);
        } else if (parsed.command != Command::kNone) {
            *error = "unexpected argument \"" + std::string(arg) + "\"";
            return false;
        } else if (arg == "status") {
            // Reached only while no command is known, so the second word of "start stop" is
            // refused above and never replaces the first.
            parsed.command = Command::kStatus;
        } else if (arg == "start") {
            parsed.command = Command::kStart;
        } else if (arg == "stop") {
            parsed.command = Command::kStop;
        } else if (arg == "clients") {
            parsed.command = Command::kClients;
        } else if (arg == "connections") {
            parsed.command = Command::kConnections;
        } else if (arg == "qr") {
            parsed.command = Command::kQr;
        } else if (arg == "block") {
            parsed.command = Command::kBlock;
        } else if (arg == "unblock") {
            parsed.command = Command::kUnblock;
        } else if (arg == "blocked") {
            parsed.command = Command::kBlocked;
        } else if (arg == "width") {
            parsed.command = Command::kWidth;
        } else {
            *error = "unknown command \"" + std::string(arg) + "\"";
            return false;
        }
    }
    // --help and --version stand on their own and need no command.
    if (parsed.command == Command::kNone && !parsed.help && !parsed.version) {
        *error = "a command is needed";
        return false;
    }
    // "block --help" passes without an address, so help has to be dealt with before anything uses
    // mac.
    if ((parsed.command == Command::kBlock || parsed.command == Command::kUnblock) && !parsed.mac &&
        !parsed.help) {
        *error = "the device's MAC address is needed (aa:bb:cc:dd:ee:ff)";
        return false;
    }
    // Tested after the loop because --json may come first: "--json stop" is known to be wrong only
    // once stop has been read.
    if (parsed.json && (parsed.command == Command::kStart || parsed.command == Command::kStop ||
                        parsed.command == Command::kQr || parsed.command == Command::kBlock ||
                        parsed.command == Command::kUnblock || parsed.command == Command::kWidth)) {
        *error = "--json is for the commands that read: status, clients, connections, blocked";
        return false;
    }
    *out = std::move(parsed);
    return true;
}

}  // namespace qm::ctl
