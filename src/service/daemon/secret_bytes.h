// Key bytes on their way through the service: move-only, wiped when dropped, never printed.
#pragma once

#include <string.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qm::service {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    SecretBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.Wipe(); }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            Wipe();
            bytes_ = std::move(other.bytes_);
            other.Wipe();
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { Wipe(); }

    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    bool Empty() const { return bytes_.empty(); }

private:
    void Wipe() {
        if (!bytes_.empty()) {
            ::explicit_bzero(bytes_.data(), bytes_.size());
        }
        bytes_.clear();
    }

    std::vector<std::uint8_t> bytes_;
};

// The hosted network's secondary key as GetKey hands it out.
struct StoredKey {
    SecretBytes bytes;  // a passphrase with its terminating NUL; empty: no key
    bool isPassphrase = false;
    bool persistent = false;
};

}  // namespace qm::service
