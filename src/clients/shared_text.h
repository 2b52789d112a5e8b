// A text written by one thread and read by others: a reader always gets one whole copy,
// either the old text or the new one, never a torn mixture.
#pragma once

#include <mutex>
#include <string>

class SharedText {
public:
    std::u16string Get() const {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }
    void Set(std::u16string text) {
        std::lock_guard<std::mutex> guard(lock_);
        text_.swap(text);
    }
    // Frees the text's storage (used by the owner's destructor).
    void Clear() {
        std::u16string old;
        std::lock_guard<std::mutex> guard(lock_);
        text_.swap(old);
    }

private:
    mutable std::mutex lock_;
    std::u16string text_;
};
