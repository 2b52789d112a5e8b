// The service's sharing properties (the whole connection list with each one's role) as last
// read, kept in step with its PropertiesChanged signals, so that the window's listings ask the
// service nothing while nothing changed. A change that cannot be applied (nothing read yet)
// leaves it empty until the next read. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "client/service_records.h"

namespace qm::remote {

class ConnectionsCache {
public:
    // The properties when they are known.
    std::optional<client::SharingProperties> Get() const;
    // Counts every change; a read started at one generation is stored only if none came since.
    std::uint64_t Generation() const;
    void Store(std::uint64_t readAt, client::SharingProperties properties);
    // What a fetch of the whole state brought, or what a signal says changed.
    void Replace(client::SharingProperties properties);
    void Apply(const client::Dictionary& changed);
    // The service left, or a change of ours is on its way.
    void Forget();

private:
    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::optional<client::SharingProperties> properties_;
};

}  // namespace qm::remote
