// Made-up links for the simulated clients: a steady signal and byte counts that grow at rates
// of the client's own, all drawn from its address, counted from the first time it is asked
// about. Safe on any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/client_links.h"

class SimClientLinks final : public ClientLinkSource {
public:
    using Mac = std::array<std::uint8_t, 6>;

    // The clients not in `macs` are forgotten: one that comes back counts from zero again.
    std::vector<ClientLink> Links(const std::vector<Mac>& macs) override {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> guard(lock_);
        std::map<Mac, std::chrono::steady_clock::time_point> seen;
        std::vector<ClientLink> links;
        for (const Mac& mac : macs) {
            auto it = firstSeen_.find(mac);
            const auto since = it != firstSeen_.end() ? it->second : now;
            seen[mac] = since;
            const auto seconds = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
            ClientLink link;
            link.mac = mac;
            link.signalDbm = -38 - static_cast<std::int32_t>(mac[5] % 40);
            link.rxBytes = seconds * (1500 + 40U * mac[4]);
            link.txBytes = seconds * (12000 + 300U * mac[5]);
            links.push_back(link);
        }
        firstSeen_ = std::move(seen);
        return links;
    }

    // The simulated radio does 802.11ax at 80 MHz.
    qm::HotspotAir Air() override { return {"802.11ax", 80}; }

private:
    std::mutex lock_;
    std::map<Mac, std::chrono::steady_clock::time_point> firstSeen_;
};
