// Storage for records that one thread makes and another frees, as on the notification path
// (made on the service's thread, freed on the window's): a freed block goes onto a lock-free
// stack and a later allocation takes it back, so neither thread reaches the heap while the pool
// has blocks. At most `Capacity` free blocks are kept; a block freed beyond that goes back to
// the heap, so a burst leaves no more than that behind.
//
// Freeing pushes one block (a compare-and-swap). Allocating takes blocks from a private chain
// that only the thread holding `taking_` touches, refilled by taking the whole shared stack at
// once; a whole-stack exchange cannot suffer the ABA fault of popping single nodes. A second
// thread that allocates while the first holds `taking_` goes to the heap instead of waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QM_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QM_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QM_POOL_POISON(p, n) ((void)(p), (void)(n))
#define QM_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qm {

template <std::size_t BlockSize, std::size_t Capacity>
class RecyclePool {
public:
    static_assert(BlockSize >= sizeof(void*), "a free block holds the link to the next");
    static_assert(Capacity > 0);

    constexpr RecyclePool() noexcept = default;
    RecyclePool(const RecyclePool&) = delete;
    RecyclePool& operator=(const RecyclePool&) = delete;

    // A block of BlockSize bytes: a recycled one, or a new one from the heap; null when the
    // pool is empty and the heap has no memory.
    void* Allocate() noexcept {
        if (!taking_.exchange(true, std::memory_order_acquire)) {
            FreeBlock* block = ready_;
            if (block == nullptr) {
                block = freed_.exchange(nullptr, std::memory_order_acquire);
            }
            if (block != nullptr) {
                ready_ = block->next;
            }
            taking_.store(false, std::memory_order_release);
            if (block != nullptr) {
                kept_.fetch_sub(1, std::memory_order_relaxed);
                QM_POOL_UNPOISON(block, BlockSize);
                return block;
            }
        }
        return ::operator new(BlockSize, std::nothrow);
    }

    // Takes back a block that Allocate gave; any thread.
    void Free(void* storage) noexcept {
        if (storage == nullptr) {
            return;
        }
        if (kept_.fetch_add(1, std::memory_order_relaxed) >= Capacity) {
            kept_.fetch_sub(1, std::memory_order_relaxed);
            ::operator delete(storage);
            return;
        }
        auto* block = ::new (storage) FreeBlock;
        // Everything but the link is out of bounds while the block is free, so that a use
        // after the last release still shows under AddressSanitizer.
        QM_POOL_POISON(reinterpret_cast<unsigned char*>(storage) + sizeof(FreeBlock),
                       BlockSize - sizeof(FreeBlock));
        block->next = freed_.load(std::memory_order_relaxed);
        while (!freed_.compare_exchange_weak(block->next, block, std::memory_order_release,
                                             std::memory_order_relaxed)) {
        }
    }

    // Free blocks held now (for tests and diagnostics; exact only while no thread uses the
    // pool).
    std::size_t Kept() const noexcept { return kept_.load(std::memory_order_relaxed); }

    // Gives every free block back to the heap; any thread, at any time (blocks freed while it
    // runs may stay).
    void Trim() noexcept {
        while (taking_.exchange(true, std::memory_order_acquire)) {
            std::this_thread::yield();  // an allocation holds it for a few instructions
        }
        FreeBlock* ready = ready_;
        ready_ = nullptr;
        taking_.store(false, std::memory_order_release);
        FreeBlock* chain = freed_.exchange(nullptr, std::memory_order_acquire);
        for (FreeBlock* list : {ready, chain}) {
            while (list != nullptr) {
                FreeBlock* next = list->next;
                QM_POOL_UNPOISON(list, BlockSize);
                ::operator delete(list);
                kept_.fetch_sub(1, std::memory_order_relaxed);
                list = next;
            }
        }
    }

private:
    struct FreeBlock {
        FreeBlock* next = nullptr;
    };

    std::atomic<FreeBlock*> freed_{nullptr};  // pushed by any thread
    std::atomic<bool> taking_{false};         // held by the one thread allocating from ready_
    FreeBlock* ready_ = nullptr;              // taken from freed_; touched only under taking_
    std::atomic<std::size_t> kept_{0};        // blocks in freed_ and ready_
};

// Gives a class its own operator new and delete over one RecyclePool per class. Objects of a
// derived class of another size go to the heap as usual. The throwing and the nothrow forms
// behave as the global ones do.
template <typename T, std::size_t Capacity>
class Recycled {
public:
    static void* operator new(std::size_t size) {
        void* storage = Allocate(size);
        if (storage == nullptr) {
            throw std::bad_alloc();
        }
        return storage;
    }
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return Allocate(size);
    }
    static void operator delete(void* storage, std::size_t size) noexcept {
        if (size == sizeof(T)) {
            Pool().Free(storage);
        } else {
            ::operator delete(storage);
        }
    }
    // Called only when a constructor run by the nothrow form throws. Every pool block came
    // from the global operator new, so the heap takes it back whatever its size.
    static void operator delete(void* storage, const std::nothrow_t&) noexcept {
        ::operator delete(storage);
    }

    // The class's pool: constant-initialised and never destroyed, so objects released while
    // the process exits still find it.
    static auto& Pool() noexcept {
        static RecyclePool<sizeof(T), Capacity> pool;
        return pool;
    }

private:
    static void* Allocate(std::size_t size) noexcept {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                      "pool blocks have the heap's default alignment");
        return size == sizeof(T) ? Pool().Allocate() : ::operator new(size, std::nothrow);
    }
};

}  // namespace qm

#undef QM_POOL_POISON
#undef QM_POOL_UNPOISON
