/*
 * Answers reverse lookups from a table its callers fill, with one lock over the entries, the
 * counters and the hook. A lookup copies what it needs under that lock, then runs the hook and
 * sleeps without it, so a slow answer holds up its own caller alone and the hook may call back
 * into the resolver.
 */
#include "platform/sim/discovery/sim_resolver.h"

#include <thread>
#include <utility>

void SimResolver::SetAnswer(const Ipv4Address& address, SimResolverAnswer answer) {
    std::lock_guard<std::mutex> guard(lock_);
    // A new answer starts its failure count afresh, while lookups_ keeps the address's earlier
    // lookups.
    entries_[address] = Entry{std::move(answer), 0};
}

void SimResolver::SetName(const Ipv4Address& address, std::string nameBytes) {
    SimResolverAnswer answer;
    answer.name = std::move(nameBytes);
    SetAnswer(address, std::move(answer));
}

void SimResolver::RemoveAnswer(const Ipv4Address& address) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.erase(address);
}

void SimResolver::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
}

void SimResolver::SetLookupHook(LookupHook hook) {
    std::lock_guard<std::mutex> guard(lock_);
    hook_ = std::move(hook);
}

int SimResolver::LookupCount(const Ipv4Address& address) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = lookups_.find(address);
    return it == lookups_.end() ? 0 : it->second;
}

int SimResolver::TotalLookups() const {
    std::lock_guard<std::mutex> guard(lock_);
    return totalLookups_;
}

std::optional<std::string> SimResolver::GetHostByAddr(const Ipv4Address& address) {
    LookupHook hook;
    std::optional<std::string> name;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard<std::mutex> guard(lock_);
        hook = hook_;
        ++totalLookups_;
        ++lookups_[address];
        const auto it = entries_.find(address);
        if (it != entries_.end()) {
            Entry& entry = it->second;
            delay = entry.answer.delay;
            // Compares the count from before this lookup: with failuresFirst 2, counts 0 and 1
            // fail and the third lookup gets the name.
            if (entry.lookups++ >= entry.answer.failuresFirst) {
                name = entry.answer.name;
            }
        }
    }
    if (hook) {
        hook(address);
    }
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }
    return name;
}
