// A QR code of a text: the square of modules, made with libqrencode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace joincode {

class QrMatrix {
public:
    QrMatrix() = default;
    QrMatrix(int size, std::vector<std::uint8_t> dark) : size_(size), dark_(std::move(dark)) {}

    // Modules per side (21 for version 1, 4 more per version).
    int Size() const { return size_; }
    // Whether the module at column x, row y is dark; false outside the square.
    bool Dark(int x, int y) const {
        if (x < 0 || y < 0 || x >= size_ || y >= size_) {
            return false;
        }
        return dark_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size_) +
                     static_cast<std::size_t>(x)] != 0;
    }

private:
    int size_ = 0;
    std::vector<std::uint8_t> dark_;
};

// The light border every reader needs around the code, in modules.
inline constexpr int kQuietZoneModules = 4;

// Encodes the bytes of `text` (8-bit mode, error correction level M, the smallest version
// that holds it); a text with bytes beyond ASCII is marked as UTF-8 (ECI 26). Empty with `error`
// set when the text is too long or the library fails.
std::optional<QrMatrix> EncodeQr(std::string_view text, std::string* error);

}  // namespace joincode
