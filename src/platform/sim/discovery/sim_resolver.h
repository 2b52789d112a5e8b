// The simulated name resolver: a table of reverse-lookup answers by IPv4 address. An answer
// can be made to arrive late (after some failed lookups, or after a delay), to fail, or to
// carry bytes that are not valid UTF-8. Thread-safe; lookups of different callers overlap.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/resolver.h"

struct SimResolverAnswer {
    std::optional<std::string> name;     // the bytes answered; nothing: no name is found
    int failuresFirst = 0;               // this many lookups fail before the name arrives
    std::chrono::milliseconds delay{0};  // every lookup of the address takes this long
};

class SimResolver : public Resolver {
public:
    // Sees each lookup's address before it is answered (tests use it to pace or stop a caller).
    using LookupHook = std::function<void(const Ipv4Address& address)>;

    void SetAnswer(const Ipv4Address& address, SimResolverAnswer answer);
    void SetName(const Ipv4Address& address, std::string nameBytes);
    void RemoveAnswer(const Ipv4Address& address);
    void Clear();
    void SetLookupHook(LookupHook hook);

    int LookupCount(const Ipv4Address& address) const;
    int TotalLookups() const;

    std::optional<std::string> GetHostByAddr(const Ipv4Address& address) override;

private:
    struct Entry {
        SimResolverAnswer answer;
        int lookups = 0;
    };

    mutable std::mutex lock_;
    std::map<Ipv4Address, Entry> entries_;
    std::map<Ipv4Address, int> lookups_;
    int totalLookups_ = 0;
    LookupHook hook_;
};
