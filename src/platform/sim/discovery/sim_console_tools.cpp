/*
 * Plays four fixed command lines on a simulated neighbour table and a mode callback, and passes
 * other lines to the fallback runner. A simulated run first records itself and picks up its hook
 * and failure setting under the lock, then calls the hook, and only then fails or does its work.
 * The test controls share that lock, so they may be used from other threads while commands run.
 */
#include "platform/sim/discovery/sim_console_tools.h"

#include <utility>

#include "util/debug_output.h"

namespace {

constexpr std::u16string_view kListArp = u"arp -a";
constexpr std::u16string_view kFlushArp = u"netsh interface ip delete arpcache";
constexpr std::u16string_view kModeAllow = u"netsh wlan set hostednetwork mode=allow";
constexpr std::u16string_view kModeDisallow = u"netsh wlan set hostednetwork mode=disallow";

}  // namespace

SimConsoleTools::SimConsoleTools(SimNeighbourTable* table, HostedNetworkModeSetter setMode,
                                 CommandRunner* fallback)
    : table_(table), setMode_(std::move(setMode)), fallback_(fallback) {}

bool SimConsoleTools::RunCommand(std::u16string_view commandLine, std::string* output) {
    // The match is exact: another letter case or an extra space sends the line to the fallback.
    const bool simulated = commandLine == kListArp || commandLine == kFlushArp ||
                           commandLine == kModeAllow || commandLine == kModeDisallow;
    if (!simulated) {
        return fallback_ != nullptr && fallback_->RunCommand(commandLine, output);
    }

    CommandHook hook;
    bool failing = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The hook is copied so that it runs after the lock is released; it can then call
        // SetFailing or RunCount without deadlocking on the mutex.
        hook = hook_;
        const auto it = runCounts_.find(commandLine);
        if (it == runCounts_.end()) {
            runCounts_.emplace(std::u16string(commandLine), 1);
        } else {
            ++it->second;
        }
        // Read before the hook runs, so a SetFailing made inside the hook takes effect from the
        // next run.
        const auto f = failing_.find(commandLine);
        failing = f != failing_.end() && f->second;
    }
    if (hook) {
        hook(commandLine);
    }
    if (failing) {
        return false;
    }

    std::string printed;
    if (commandLine == kListArp) {
        printed = table_->RenderArpListing();
    } else if (commandLine == kFlushArp) {
        table_->Flush();
        printed = "Ok.\r\n\r\n";
    } else {
        const bool allowed = commandLine == kModeAllow;
        // With no setter the command still prints its message and succeeds.
        if (setMode_) {
            setMode_(allowed);
        }
        printed = allowed ? "The hosted network mode has been set to allow.\r\n"
                          : "The hosted network mode has been set to disallow.\r\n";
    }
    qm::OutputDebugBytes(printed);
    if (output != nullptr) {
        *output = std::move(printed);
    }
    return true;
}

void SimConsoleTools::SetCommandHook(CommandHook hook) {
    std::lock_guard<std::mutex> guard(lock_);
    hook_ = std::move(hook);
}

void SimConsoleTools::SetFailing(std::u16string_view commandLine, bool failing) {
    std::lock_guard<std::mutex> guard(lock_);
    failing_.insert_or_assign(std::u16string(commandLine), failing);
}

int SimConsoleTools::RunCount(std::u16string_view commandLine) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = runCounts_.find(commandLine);
    // Lines given to the fallback are never counted, so they give 0 too.
    return it == runCounts_.end() ? 0 : it->second;
}
