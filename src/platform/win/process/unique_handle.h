// Owns one kernel handle and closes it when it goes out of scope.
#pragma once

#include <windows.h>

#include <utility>

namespace qm::win_process {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) noexcept : h_(h) {}
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) {
            // The source gives up its handle before the old one here is closed, so two objects
            // never own the same handle.
            Reset(std::exchange(o.h_, nullptr));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }

    HANDLE Get() const noexcept { return h_; }
    // For out parameters: the handle held so far is closed first, since the callee overwrites the
    // slot.
    HANDLE* Receive() noexcept {
        Reset();
        return &h_;
    }
    // `h` must not be the handle already held, which would be closed and then kept.
    void Reset(HANDLE h = nullptr) noexcept {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h_);
        }
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace qm::win_process
