/*
 * Plays a script of clients that join, answer on and leave the hosted network, from a thread of
 * its own. Run calls Step about once per tick; Step polls the network's state, calls Begin or End
 * when it has changed, and moves each client on by comparing the script's times with a steady
 * clock. The thread alone touches running_, startedAt_ and states_, so these need no lock; lock_
 * covers the stop flag and the counters other threads read.
 */
#include "platform/sim/scenario/sim_scenario.h"

#include "platform/sim/discovery/sim_neighbour_table.h"
#include "platform/sim/discovery/sim_resolver.h"
#include "platform/sim/wlan/sim_wlan_service.h"

using namespace std::chrono_literals;

ScenarioScript ScenarioScript::Watchable() {
    ScenarioScript script;
    script.clients = {
        ScenarioClient{{0xA4, 0x83, 0xE7, 0x1C, 0x52, 0x09},
                       {192, 168, 137, 23},
                       std::string("ada-phone"),
                       1500ms,
                       1200ms,
                       std::nullopt},
        ScenarioClient{{0xF0, 0x18, 0x98, 0x6E, 0x2B, 0xD3},
                       {192, 168, 137, 112},
                       std::nullopt,
                       3000ms,
                       1500ms,
                       std::nullopt},
        ScenarioClient{{0x3C, 0x22, 0xFB, 0x9D, 0x04, 0x71},
                       {192, 168, 137, 57},
                       std::string("bertil-laptop"),
                       4500ms,
                       1000ms,
                       30000ms},
    };
    return script;
}

SimScenario::SimScenario(SimWlanService* wlan, SimNeighbourTable* neighbours, SimResolver* resolver,
                         ScenarioScript script)
    : wlan_(wlan), neighbours_(neighbours), resolver_(resolver), script_(std::move(script)) {
    // The interface must be there before the thread runs, because AddEntry refuses an entry for an
    // unknown interface.
    neighbours_->AddInterface(script_.interfaceIndex, script_.interfaceAddress);
    thread_ = std::thread([this] { Run(); });
}

SimScenario::~SimScenario() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Set under the lock, so the change cannot slip in between Run's test of the flag and its
        // wait, which would lose the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

int SimScenario::Runs() const {
    std::lock_guard<std::mutex> lock(lock_);
    return runs_;
}

int SimScenario::Departures() const {
    std::lock_guard<std::mutex> lock(lock_);
    return departures_;
}

void SimScenario::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
        // Step and Begin take lock_ themselves to update the counters, and the mutex is not
        // recursive.
        lock.unlock();
        Step(Clock::now());
        lock.lock();
        wake_.wait_for(lock, script_.tick, [this] { return stopping_; });
    }
}

void SimScenario::Step(Clock::time_point now) {
    const bool active = wlan_->State() == wlan::wlan_hosted_network_active;
    if (active && !running_) {
        Begin(now);
    } else if (!active && running_) {
        End();
    }
    if (!running_) {
        return;
    }
    for (std::size_t i = 0; i < script_.clients.size(); ++i) {
        const ScenarioClient& client = script_.clients[i];
        ClientState& state = states_[i];
        if (state.left) {
            continue;
        }
        if (!state.joined) {
            // A client that is due but refused by JoinPeer stays unjoined and tries again on the
            // next tick. Its later times count from the actual join: Watchable's third client,
            // joining at 4.5 s, gets its address at about 5.5 s and leaves at about 34.5 s.
            if (now >= startedAt_ + client.joinAfter && wlan_->JoinPeer(client.mac)) {
                state.joined = true;
                state.joinedAt = now;
            }
            continue;
        }
        // Tested before the address step, so a departing client does not get its neighbour entry
        // back.
        if (client.leaveAfter && now >= state.joinedAt + *client.leaveAfter) {
            wlan_->LeavePeer(client.mac);
            neighbours_->RemoveMac(client.mac);
            resolver_->RemoveAnswer(client.address);
            state.left = true;
            std::lock_guard<std::mutex> lock(lock_);
            ++departures_;
            continue;
        }
        if (now >= state.joinedAt + client.addressAfter) {
            // The client talks on the network: its neighbour entry is there again even after
            // the cache has been flushed.
            neighbours_->AddEntry(script_.interfaceIndex, client.address, client.mac);
            // The name is set once per run, so an answer changed or removed since then is not put
            // back at each tick.
            if (!state.answered) {
                if (client.hostName) {
                    resolver_->SetName(client.address, *client.hostName);
                }
                state.answered = true;
            }
        }
    }
}

void SimScenario::Begin(Clock::time_point now) {
    running_ = true;
    startedAt_ = now;
    states_.assign(script_.clients.size(), ClientState{});
    std::lock_guard<std::mutex> lock(lock_);
    ++runs_;
    departures_ = 0;
}

void SimScenario::End() {
    running_ = false;
    for (const ScenarioClient& client : script_.clients) {
        neighbours_->RemoveMac(client.mac);
        resolver_->RemoveAnswer(client.address);
    }
    states_.clear();
}
