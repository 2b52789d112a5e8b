/*
 * Plays the script with one counter, position_, which Step advances past joins first and leaves
 * second. Start runs Step from a worker thread, but it can also be called directly. stepLock_
 * guards the script's state, while threadLock_ guards only the stop flag and the thread handle.
 */
#include "platform/sim/wlan/sim_wlan_scenario.h"

std::vector<SimWlanScenario::Client> SimWlanScenario::DefaultClients() {
    return {
        {{0x3C, 0x22, 0xFB, 0x10, 0x4A, 0x01}, "192.168.137.23", "ashgrove-phone", false},
        {{0x8C, 0x85, 0x90, 0x2E, 0x71, 0x5C}, "192.168.137.57", "wrenfield-laptop", true},
        {{0xA4, 0x83, 0xE7, 0x05, 0x9B, 0xD2}, "192.168.137.110", "tally-tablet", false},
        {{0x02, 0x5E, 0x00, 0x3F, 0xC8, 0x11}, "192.168.137.164", "", false},
    };
}

// joined_ is sized from the member clients_, which is declared earlier and so already filled; the
// parameter has been moved from by then.
SimWlanScenario::SimWlanScenario(SimWlanService& service, std::vector<Client> clients,
                                 ClientHook onJoin, ClientHook onLeave)
    : service_(service),
      clients_(std::move(clients)),
      onJoin_(std::move(onJoin)),
      onLeave_(std::move(onLeave)),
      joined_(clients_.size(), false) {}

SimWlanScenario::~SimWlanScenario() {
    Stop();
}

// Hooks run with stepLock_ held, so a hook must not call Step.
bool SimWlanScenario::Step() {
    std::lock_guard<std::mutex> guard(stepLock_);
    if (service_.State() != wlan::wlan_hosted_network_active) {
        // The network stopped (or never ran): its clients are gone, the script starts over.
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            if (joined_[i] && onLeave_) {
                onLeave_(clients_[i]);
            }
            joined_[i] = false;
        }
        position_ = 0;
        return false;
    }
    // Actions: every client joins in order, then the leavers leave in order.
    while (position_ < 2 * clients_.size()) {
        // With the four default clients, positions 0 to 3 are joins and 4 to 7 leaves. The fifth
        // Step passes over position 4 and lets client 1 go at position 5; the sixth uses up 6 and
        // 7 and returns false.
        const std::size_t action = position_++;
        if (action < clients_.size()) {
            const Client& client = clients_[action];
            if (service_.JoinPeer(client.mac)) {
                joined_[action] = true;
                if (onJoin_) {
                    onJoin_(client);
                }
                return true;
            }
            continue;  // refused (client limit): on to the next action
        }
        const std::size_t index = action - clients_.size();
        const Client& client = clients_[index];
        if (client.leaves && joined_[index] && service_.LeavePeer(client.mac)) {
            joined_[index] = false;
            if (onLeave_) {
                onLeave_(client);
            }
            return true;
        }
    }
    return false;
}

void SimWlanScenario::Start(std::chrono::milliseconds interval) {
    // Assigning to a std::thread that is still joinable would terminate the process.
    Stop();
    std::lock_guard<std::mutex> guard(threadLock_);
    stopping_ = false;
    thread_ = std::thread([this, interval] {
        std::unique_lock<std::mutex> lock(threadLock_);
        while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
            // Released during Step so that Stop can set the flag meanwhile.
            lock.unlock();
            Step();
            lock.lock();
        }
    });
}

void SimWlanScenario::Stop() {
    // The thread is moved out and joined without threadLock_, which the worker needs in order to
    // see the flag and finish. A repeated Stop finds nothing to join.
    std::thread running;
    {
        std::lock_guard<std::mutex> guard(threadLock_);
        stopping_ = true;
        running = std::move(thread_);
    }
    wake_.notify_all();
    if (running.joinable()) {
        running.join();
    }
}
