// The buffers a hosted-network service hands to its clients (property replies, the status, the
// key, AllocateMemory). Each is exactly as large as asked and zero-filled, so that a reader
// going past the end of one is caught by the sanitizers, and each must come back through Free.
// Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>

#include "util/hresult.h"

namespace qm::hosted {

class ServiceMemory {
public:
    ServiceMemory() = default;
    ~ServiceMemory();  // frees what the clients never gave back
    ServiceMemory(const ServiceMemory&) = delete;
    ServiceMemory& operator=(const ServiceMemory&) = delete;

    // A new zero-filled buffer of `size` bytes (one byte for 0); null when memory runs out.
    void* Allocate(std::size_t size);
    // A new buffer holding a copy of `size` bytes of `data`; null when memory runs out.
    void* Copy(const void* data, std::size_t size);
    // Releases a buffer of ours. False (and nothing freed) for one that is not ours or was
    // freed already; null counts as ours.
    bool Free(void* memory);
    // Buffers handed out and not yet freed.
    std::size_t Outstanding() const;

private:
    mutable std::mutex lock_;
    std::map<void*, std::size_t> buffers_;
};

// GetLastError of the WLAN client API on the calling thread, as AllocateMemory leaves it.
Win32Error LastAllocationError();
void SetLastAllocationError(Win32Error error);

}  // namespace qm::hosted
