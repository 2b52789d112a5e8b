/*
 * Answers four exact command lines in the process itself, with text worded like the Windows tools'
 * output, and hands any other line to the process runner. The work is done through the Services
 * callbacks, the ARP reader and netlink.
 */
#include "platform/linux/console/linux_command_runner.h"

#include "platform/linux/console/arp_table.h"
#include "platform/linux/netlink/netlink.h"
#include "util/debug_output.h"

namespace qm::lnx {

bool LinuxCommandRunner::RunCommand(std::u16string_view commandLine, std::string* output) {
    std::string text;
    if (commandLine == u"arp -a") {
        const std::string hotspot =
            services_.hotspotInterface ? services_.hotspotInterface() : std::string();
        // The known addresses are asked for only when there is a hotspot interface to list them
        // under.
        const std::vector<KnownAddress> known = !hotspot.empty() && services_.knownAddresses
                                                    ? services_.knownAddresses()
                                                    : std::vector<KnownAddress>();
        if (ReadArpTable(&text, services_.arpOfHotspotOnly ? hotspot : std::string(), hotspot,
                         known) != 0) {
            return false;
        }
    } else if (commandLine == u"netsh interface ip delete arpcache") {
        bool flushed = false;
        if (services_.flushNeighbours) {
            flushed = services_.flushNeighbours();
        } else {
            // Without a hotspot name, or with an index of 0, there is nothing to flush and that
            // counts as success.
            const std::string name = services_.hotspotInterface ? services_.hotspotInterface() : "";
            const int index = name.empty() ? 0 : LinkIndexOf(name);
            flushed = index == 0 || FlushIpv4Neighbours(index) == 0;
        }
        // A failed flush is told in the text only; RunCommand still returns true, as it does for
        // the mode lines below. Callers have to read the output to learn the outcome.
        text = flushed ? "Ok.\r\n\r\n" : "The requested operation requires elevation.\r\n\r\n";
    } else if (commandLine == u"netsh wlan set hostednetwork mode=allow" ||
               commandLine == u"netsh wlan set hostednetwork mode=disallow") {
        const bool allow = commandLine.ends_with(u"=allow");
        const bool stored = services_.setModeAllowed && services_.setModeAllowed(allow);
        text = !stored ? "The hosted network couldn't be configured.\r\n\r\n"
               : allow ? "The hosted network mode has been set to allow.\r\n\r\n"
                       : "The hosted network mode has been set to disallow.\r\n\r\n";
    } else {
        // The runner fills `output` itself, so this branch skips the shared ending below.
        return services_.processRunner != nullptr &&
               services_.processRunner->RunCommand(commandLine, output);
    }
    // As a console tool's output would be, the text also goes to the debugger output.
    qm::OutputDebugBytes(text);
    // `output` may be null when the caller wants only the effect.
    if (output != nullptr) {
        *output = std::move(text);
    }
    return true;
}

}  // namespace qm::lnx
