/*
 * Hands out zeroed heap buffers, recording each in a map so that Free can recognise its own, and
 * holds a separate per-thread error code that callers set themselves.
 */
#include "platform/hosted/service_memory.h"

#include <cstdlib>
#include <cstring>

namespace qm::hosted {

namespace {
thread_local Win32Error t_lastError = ERROR_SUCCESS;
}  // namespace

ServiceMemory::~ServiceMemory() {
    for (auto& [memory, size] : buffers_) {
        std::free(memory);
    }
}

void* ServiceMemory::Allocate(std::size_t size) {
    // calloc may answer a zero size with null, which would look like exhausted memory.
    void* memory = std::calloc(1, size == 0 ? 1 : size);
    if (memory == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    buffers_.emplace(memory, size);
    return memory;
}

void* ServiceMemory::Copy(const void* data, std::size_t size) {
    void* memory = Allocate(size);
    if (memory != nullptr && size != 0) {
        std::memcpy(memory, data, size);
    }
    return memory;
}

bool ServiceMemory::Free(void* memory) {
    if (memory == nullptr) {
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Erasing under the lock decides ownership: when two threads free the same pointer, one
        // gets 0 here and never reaches std::free.
        if (buffers_.erase(memory) == 0) {
            return false;
        }
    }
    std::free(memory);
    return true;
}

std::size_t ServiceMemory::Outstanding() const {
    std::lock_guard<std::mutex> guard(lock_);
    return buffers_.size();
}

Win32Error LastAllocationError() {
    return t_lastError;
}

void SetLastAllocationError(Win32Error error) {
    t_lastError = error;
}

}  // namespace qm::hosted
