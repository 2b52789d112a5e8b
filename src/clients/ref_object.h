// Base of every object that crosses threads: an interlocked reference count, created at 1,
// deleted through the virtual destructor when the last reference is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// The interlocked count itself: incremented only while non-zero, reports reaching zero.
class InterlockedRefCount {
public:
    void Increment() noexcept {
        std::int32_t current = count_.load(std::memory_order_relaxed);
        while (current != 0 &&
               !count_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed)) {
        }
    }
    // True when this decrement took the count to zero.
    bool Decrement() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    std::int32_t Value() const noexcept { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> count_{1};
};

class CRefObject {
public:
    CRefObject() noexcept { liveObjects_.fetch_add(1, std::memory_order_relaxed); }
    CRefObject(const CRefObject&) = delete;
    CRefObject& operator=(const CRefObject&) = delete;

    // Increments the count unless it is 0: an object whose last reference is gone stays gone.
    void AddRef() noexcept { refCount_.Increment(); }

    // Decrements the count and deletes the object when it reaches 0.
    void Release() noexcept {
        if (refCount_.Decrement()) {
            delete this;
        }
    }

    std::int32_t RefCount() const noexcept { return refCount_.Value(); }

    // Objects alive in the whole process, for leak checks in tests.
    static std::int64_t LiveObjects() noexcept {
        return liveObjects_.load(std::memory_order_acquire);
    }

protected:
    virtual ~CRefObject() { liveObjects_.fetch_sub(1, std::memory_order_acq_rel); }

private:
    InterlockedRefCount refCount_;
    static inline std::atomic<std::int64_t> liveObjects_{0};
};

// Holds one reference for a scope; adopts a reference already owned by default.
template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    explicit RefPtr(T* adopted) noexcept : p_(adopted) {}
    static RefPtr AddRefOf(T* p) noexcept {
        if (p != nullptr) {
            p->AddRef();
        }
        return RefPtr(p);
    }
    RefPtr(const RefPtr& o) noexcept : p_(o.p_) {
        if (p_ != nullptr) {
            p_->AddRef();
        }
    }
    RefPtr(RefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~RefPtr() { Reset(); }

    void Reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) {
            p->Release();
        }
    }
    // Gives the reference to the caller.
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};
