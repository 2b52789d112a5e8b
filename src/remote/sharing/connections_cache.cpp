/*
 * Holds one optional copy of the sharing properties and a generation number under a single lock.
 * Replace, Apply and Forget raise the number, while Store keeps it.
 */
#include "remote/sharing/connections_cache.h"

namespace qm::remote {

std::optional<client::SharingProperties> ConnectionsCache::Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return properties_;
}

std::uint64_t ConnectionsCache::Generation() const {
    std::lock_guard<std::mutex> guard(lock_);
    return generation_;
}

void ConnectionsCache::Store(std::uint64_t readAt, client::SharingProperties properties) {
    std::lock_guard<std::mutex> guard(lock_);
    // If a read starts at generation 4 and a signal raises it to 5, Store(4, ...) is dropped, so
    // old data cannot overwrite newer news.
    if (readAt == generation_) {
        properties_ = std::move(properties);
    }
}

void ConnectionsCache::Replace(client::SharingProperties properties) {
    std::lock_guard<std::mutex> guard(lock_);
    ++generation_;
    properties_ = std::move(properties);
}

void ConnectionsCache::Apply(const client::Dictionary& changed) {
    std::lock_guard<std::mutex> guard(lock_);
    ++generation_;
    if (properties_ && !client::ApplySharingProperties(changed, &*properties_)) {
        // Better empty than out of step: the next listing reads everything again.
        properties_.reset();
    }
}

void ConnectionsCache::Forget() {
    std::lock_guard<std::mutex> guard(lock_);
    ++generation_;
    properties_.reset();
}

}  // namespace qm::remote
