/*
 * Runs nft to keep one meter table matching the running access point and turns its counters into a
 * reading per device. Update makes or removes the table when the session or interface changes,
 * stores the clients and goes on to UpdateLocked; Apply enters there directly with the stored
 * clients and new limits. UpdateLocked reads the table, works out who joined anew, runs the
 * planned changes and reads again. A non-empty interface_ means that a table was made, and lock_
 * guards all of this state.
 */
#include "platform/linux/metering/client_meter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/linux/common/log.h"
#include "platform/linux/metering/rate_text.h"

namespace qm::lnx {
namespace {

// A join time that moved by more than this is a new join (the radio counts whole seconds,
// and the look takes a moment).
constexpr std::int64_t kJoinSlackSeconds = 5;

ToolResult SystemNft(const std::vector<std::string>& args, std::string_view input) {
    std::vector<std::string> argv = {FindSystemTool("nft")};
    if (argv[0].empty()) {
        return {};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, input);
}

// A steady clock, since setting the system's time would otherwise shift every computed join time
// and look like new joins.
std::int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

// An empty function given for nft or the clock is replaced by the real one.
ClientMeter::ClientMeter(std::string table, NftRunner nft, Clock clock)
    : table_(std::move(table)),
      nft_(nft ? std::move(nft) : NftRunner(SystemNft)),
      clock_(clock ? std::move(clock) : Clock(SteadySeconds)) {}

ClientMeter::~ClientMeter() {
    Remove();
}

void ClientMeter::RemoveLeftover(const std::string& table, const NftRunner& nft) {
    const std::string script = RemoveMeterTableScript(table);
    if (!script.empty()) {
        (nft ? nft : NftRunner(SystemNft))({"-f", "-"}, script);
    }
}

void ClientMeter::Remove() {
    std::lock_guard<std::mutex> guard(lock_);
    // With no table made there is nothing to run, so the destructor does no work after an earlier
    // Remove.
    if (!interface_.empty()) {
        Run(RemoveMeterTableScript(table_), "removing");
    }
    Reset();
}

// Leaves failing_ alone, so a failure already told is not told again merely because the table is
// started over.
void ClientMeter::Reset() {
    interface_.clear();
    session_ = 0;
    clients_.clear();
    seen_.clear();
    holders_.clear();
    capReported_.clear();
}

bool ClientMeter::Run(const std::string& script, const char* what) {
    // The script builders give an empty script for a name they refuse; that counts as a failure
    // and nft is not run.
    if (script.empty()) {
        return false;
    }
    const ToolResult r = nft_({"-f", "-"}, script);
    const bool failed = !r.started || r.exitCode != 0;
    // Told once until it works again: the service looks every two seconds.
    if (failed && !failing_) {
        BackEndLog(
            std::string("warning: ") + what + " the clients' meter (nftables table " + table_ +
            ") failed: " + (r.started ? FirstLine(r.output) : std::string("nft is not installed")));
    }
    // A success clears the flag, so the next failure is logged again.
    failing_ = failed;
    return !failed;
}

bool ClientMeter::Read(MeterListing* listing) {
    const ToolResult r = nft_({"-j", "list", "table", "inet", table_}, {});
    return r.started && r.exitCode == 0 && ParseMeterListing(r.output, listing);
}

bool ClientMeter::Update(const std::string& interfaceName, std::uint64_t session,
                         const std::vector<MeterClient>& clients,
                         const std::vector<ClientLimit>& limits, MeterReading* reading) {
    std::lock_guard<std::mutex> guard(lock_);
    *reading = MeterReading{};
    if (session == 0 || interfaceName.empty()) {
        if (!interface_.empty()) {
            Run(RemoveMeterTableScript(table_), "removing");
        }
        Reset();
        return true;
    }
    if (interfaceName != interface_ || session != session_) {
        // Forgets the old state before making the table. If that fails, interface_ stays empty and
        // the next Update tries again.
        Reset();
        if (!Run(BuildMeterTable(table_, interfaceName), "making")) {
            return false;
        }
        interface_ = interfaceName;
        session_ = session;
    }
    // Kept for Apply, which is given limits but no clients.
    clients_ = clients;
    return UpdateLocked(limits, reading);
}

bool ClientMeter::Apply(const std::vector<ClientLimit>& limits) {
    std::lock_guard<std::mutex> guard(lock_);
    if (interface_.empty()) {
        return true;  // nothing runs: applied when a device joins
    }
    MeterReading reading;
    return UpdateLocked(limits, &reading);
}

bool ClientMeter::UpdateLocked(const std::vector<ClientLimit>& limits, MeterReading* reading) {
    MeterListing now;
    if (!Read(&now)) {
        // Someone removed it (nft flush ruleset): made anew, its counts from zero.
        const std::string interfaceName = interface_;
        // Copied first because Reset clears them; they are put back only once the new table exists
        // and has been read.
        const std::uint64_t session = session_;
        const std::vector<MeterClient> clients = clients_;
        Reset();
        if (!Run(BuildMeterTable(table_, interfaceName), "making") || !Read(&now)) {
            return false;
        }
        interface_ = interfaceName;
        session_ = session;
        clients_ = clients;
    }
    const std::int64_t nowSeconds = clock_();
    std::vector<MeterWish> wishes;
    std::map<MacAddress, Seen> seen;
    for (const MeterClient& c : clients_) {
        if (c.address.empty()) {
            continue;
        }
        MeterWish w;
        w.mac = c.mac;
        w.address = c.address;
        Seen s{c.address, std::nullopt};
        if (c.connectedSeconds) {
            // The join time is now less the time connected: at 1060 with 58 seconds connected, it
            // is 1002.
            s.joinedAt = nowSeconds - static_cast<std::int64_t>(*c.connectedSeconds);
        }
        if (const auto before = seen_.find(c.mac); before != seen_.end()) {
            // With an earlier join time of 1000, a computed 1002 is the same stay, while 1057 (3
            // seconds connected at 1060) is a new one.
            if (before->second.joinedAt && s.joinedAt &&
                std::abs(*s.joinedAt - *before->second.joinedAt) > kJoinSlackSeconds) {
                w.restart = true;  // it left and joined again since the last look
            } else if (before->second.joinedAt) {
                // Keeps the first computed time, so small errors cannot add up over many looks,
                // and a look without a connected time does not lose it.
                s.joinedAt = before->second.joinedAt;
            }
        }
        // Traffic is counted by address, so a reused address would pass the former holder's bytes
        // to the new device. holders_ remembers holders that have left, until Reset.
        if (const auto holder = holders_.find(c.address);
            holder != holders_.end() && holder->second != c.mac) {
            w.restart = true;  // what was counted there is another device's
        }
        for (const ClientLimit& l : limits) {
            if (l.mac == c.mac) {
                w.limit = l;
            }
        }
        holders_[c.address] = c.mac;
        seen[c.mac] = s;
        wishes.push_back(w);
    }
    // Only devices with an address in this look stay in seen_.
    seen_ = std::move(seen);

    const std::string script = PlanMeterChanges(table_, now, wishes, limits);
    // With nothing to change, the first listing still holds and no second read is needed.
    if (!script.empty() && (!Run(script, "changing") || !Read(&now))) {
        return false;
    }
    for (const MeterWish& w : wishes) {
        ClientUse use;
        use.mac = w.mac;
        if (const auto it = now.sent.find(w.address); it != now.sent.end()) {
            use.sentBytes = it->second;
        }
        if (const auto it = now.received.find(w.address); it != now.received.end()) {
            use.receivedBytes = it->second;
        }
        // The cap counts as reached only when the quota exists, this address is mapped to it and
        // its use is at least its size.
        const auto quota = now.quotas.find(MeterObjectName('q', w.mac));
        const auto mapped = now.caps.find(w.address);
        use.capReached = quota != now.quotas.end() && mapped != now.caps.end() &&
                         mapped->second == quota->first &&
                         quota->second.used >= quota->second.bytes;
        // The insert succeeds only the first time, so the log is told once.
        if (use.capReached && capReported_.insert(w.mac).second) {
            BackEndLog("The device " + MacColonText(w.mac) + " reached its data cap of " +
                       DataSizeText(quota->second.bytes) +
                       ": nothing more is forwarded for it until its cap is raised or removed, "
                       "or the hotspot starts again.");
        } else if (!use.capReached) {
            // Once the cap no longer holds the device back, reaching it again is reported again.
            capReported_.erase(w.mac);
        }
        reading->clients.push_back(use);
    }
    reading->sentBytes = now.sentTotal;
    reading->receivedBytes = now.receivedTotal;
    return true;
}

}  // namespace qm::lnx
