#include "joincode/qr_code.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace joincode {
namespace {

struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

struct QrInputFree {
    void operator()(QRinput* input) const { QRinput_free(input); }
};

// ECI designator of UTF-8: without it readers guess the character set of 8-bit data, and
// a short UTF-8 text can pass for Shift JIS.
constexpr unsigned kEciUtf8 = 26;

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<QrMatrix> EncodeQr(std::string_view text, std::string* error) {
    if (text.empty()) {
        *error = "nothing to encode";
        return std::nullopt;
    }
    errno = 0;
    const std::unique_ptr<QRinput, QrInputFree> input(QRinput_new2(0, QR_ECLEVEL_M));
    std::unique_ptr<QRcode, QrCodeFree> code;
    if (input && (IsAscii(text) || QRinput_appendECIheader(input.get(), kEciUtf8) == 0) &&
        QRinput_append(input.get(), QR_MODE_8, static_cast<int>(text.size()),
                       reinterpret_cast<const unsigned char*>(text.data())) == 0) {
        code.reset(QRcode_encodeInput(input.get()));
    }
    if (!code) {
        *error = errno == ERANGE ? std::string("the text is too long for a QR code")
                                 : std::string("QR encoding failed: ") + std::strerror(errno);
        return std::nullopt;
    }
    const int size = code->width;
    std::vector<std::uint8_t> dark(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < dark.size(); ++i) {
        dark[i] = code->data[i] & 1u;  // the lowest bit of each module is its colour
    }
    return QrMatrix(size, std::move(dark));
}

}  // namespace joincode
