// The global allocation functions of a test program, on malloc and free, with one chosen
// allocation of one thread made to fail.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// The allocation that takes this count to 0 fails; 0: none fails. Per thread, so that only
// the thread under test sees the failure.
thread_local long t_countdown = 0;
thread_local bool t_failed = false;

void* Allocate(std::size_t size) noexcept {
    if (t_countdown > 0 && --t_countdown == 0) {
        t_failed = true;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

FailingAllocation::FailingAllocation(long nth) {
    t_failed = false;
    t_countdown = nth;
}

FailingAllocation::~FailingAllocation() {
    t_countdown = 0;
}

bool FailingAllocation::Failed() const {
    return t_failed;
}

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
