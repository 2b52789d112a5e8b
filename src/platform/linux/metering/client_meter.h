// The clients' meter at work: keeps the meter table (meter_table.h) in line with the running
// access point, its connected devices and their limits, and reads what it counted. A new
// access point (another hostapd) or interface makes the table anew, so the totals are the
// session's; a device's counts begin when it joins. Safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/common/child_process.h"
#include "platform/linux/metering/client_limits.h"
#include "platform/linux/metering/meter_table.h"

namespace qm::lnx {

// A connected device: its address and how long it has been associated (when the radio says).
struct MeterClient {
    MacAddress mac{};
    std::string address;  // dotted; "" while it has none
    std::optional<std::uint64_t> connectedSeconds;
};

struct ClientUse {
    MacAddress mac{};
    std::uint64_t sentBytes = 0;      // forwarded from it since it joined
    std::uint64_t receivedBytes = 0;  // forwarded to it since it joined
    bool capReached = false;          // nothing more is forwarded for it
    friend bool operator==(const ClientUse&, const ClientUse&) = default;
};

struct MeterReading {
    std::vector<ClientUse> clients;   // of the devices given that have an address
    std::uint64_t sentBytes = 0;      // from all devices since the access point started
    std::uint64_t receivedBytes = 0;  // to all devices since then
};

class ClientMeter {
public:
    // Runs nft with the arguments and the script on its input (tests give their own).
    using NftRunner = std::function<ToolResult(const std::vector<std::string>&, std::string_view)>;
    // The clock in seconds that tells a join again from the same one.
    using Clock = std::function<std::int64_t()>;

    explicit ClientMeter(std::string table, NftRunner nft = {}, Clock clock = {});
    ~ClientMeter();  // removes the table
    ClientMeter(const ClientMeter&) = delete;
    ClientMeter& operator=(const ClientMeter&) = delete;

    const std::string& Table() const { return table_; }

    // Brings the table in line with the access point `session` (anything that changes when it
    // starts again; 0: none runs, and the table goes) on `interfaceName`, the connected
    // `clients` and the `limits` of all devices, then reads it. A device whose cap is reached
    // is reported to the back-end log once. False with nothing read when nft fails (the log
    // says why).
    bool Update(const std::string& interfaceName, std::uint64_t session,
                const std::vector<MeterClient>& clients, const std::vector<ClientLimit>& limits,
                MeterReading* reading);
    // The last Update again with these limits (a limit changed): applied at once to a device
    // that is connected.
    bool Apply(const std::vector<ClientLimit>& limits);
    // Removes the table.
    void Remove();
    // Removes a table of this name that a dead run left.
    static void RemoveLeftover(const std::string& table, const NftRunner& nft = {});

private:
    struct Seen {
        std::string address;
        std::optional<std::int64_t> joinedAt;  // by the clock
    };
    bool UpdateLocked(const std::vector<ClientLimit>& limits, MeterReading* reading);
    bool Read(MeterListing* listing);
    bool Run(const std::string& script, const char* what);
    void Reset();

    std::string table_;
    NftRunner nft_;
    Clock clock_;
    std::mutex lock_;
    std::string interface_;  // of the table now; "" while there is none
    std::uint64_t session_ = 0;
    std::vector<MeterClient> clients_;           // as last given
    std::map<MacAddress, Seen> seen_;            // connected devices as last seen
    std::map<std::string, MacAddress> holders_;  // address: the device last seen holding it
    std::set<MacAddress> capReported_;
    bool failing_ = false;  // nft's last change failed (and the log was told)
};

}  // namespace qm::lnx
