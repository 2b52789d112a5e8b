// The console tools of the simulation, behind the command runner seam: the program's fixed
// netsh and arp command lines are carried out on the simulated neighbour table and hosted
// network; any other command line goes to a fallback runner (normally the real one).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/command_runner.h"
#include "platform/sim/discovery/sim_neighbour_table.h"

class SimConsoleTools : public CommandRunner {
public:
    // Receives the hosted network mode that "netsh wlan set hostednetwork mode=..." sets.
    using HostedNetworkModeSetter = std::function<void(bool allowed)>;
    // Sees each simulated command line just before it is carried out.
    using CommandHook = std::function<void(std::u16string_view commandLine)>;

    // `table` must outlive this object; `setMode` may be empty (the mode command then changes
    // nothing); `fallback` may be null (other command lines then fail as a missing tool does).
    SimConsoleTools(SimNeighbourTable* table, HostedNetworkModeSetter setMode,
                    CommandRunner* fallback);

    // "arp -a": prints the table; "netsh interface ip delete arpcache": empties it;
    // "netsh wlan set hostednetwork mode=allow|disallow": sets the mode. Output goes to the
    // debugger output too, as the real runner's does. Anything else: the fallback runner.
    bool RunCommand(std::u16string_view commandLine, std::string* output) override;

    // Controls for tests.
    void SetCommandHook(CommandHook hook);
    // A failing simulated command cannot be started: false, and the output is not touched.
    void SetFailing(std::u16string_view commandLine, bool failing);
    // How often a simulated command line was carried out (failed attempts included).
    int RunCount(std::u16string_view commandLine) const;

private:
    SimNeighbourTable* table_;
    HostedNetworkModeSetter setMode_;
    CommandRunner* fallback_;

    mutable std::mutex lock_;
    CommandHook hook_;
    std::map<std::u16string, bool, std::less<>> failing_;
    std::map<std::u16string, int, std::less<>> runCounts_;
};
