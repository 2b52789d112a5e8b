// Allocations that yield null instead of throwing, with a fault hook that tests arm to make
// the Nth allocation of one record type fail.
#pragma once

#include <atomic>
#include <new>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace qm {

class AllocationFaults {
public:
    // Make the nth allocation (1 = the next one) of type T from now fail.
    template <typename T>
    static void FailNth(int nth) {
        Arm(std::type_index(typeid(T)), nth);
    }
    // Stop failing anything; returns how many injected failures fired since the last Reset.
    static int Reset();
    static int Fired();
    // True when this allocation of `type` is to fail; counts down armed entries. Inline for
    // the common case of nothing armed, which allocations on hot paths pay for.
    static bool ShouldFail(const std::type_index& type) {
        return armed_.load(std::memory_order_acquire) && ShouldFailArmed(type);
    }

private:
    static void Arm(const std::type_index& type, int nth);
    static bool ShouldFailArmed(const std::type_index& type);
    static std::atomic<bool> armed_;
};

// A new T, or null when memory runs out: for the object itself and for anything its
// constructor allocates (a failed constructor has already given back what it took).
template <typename T, typename... Args>
T* NewNoThrow(Args&&... args) {
    if (AllocationFaults::ShouldFail(std::type_index(typeid(T)))) {
        return nullptr;
    }
    try {
        return new (std::nothrow) T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace qm
