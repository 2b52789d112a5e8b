// A QR code as a PNG image: black modules on white with the quiet zone, each module a square
// of `scale` pixels. One-bit grayscale, written with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "joincode/qr_code.h"

namespace joincode {

// Pixels per side of the image of `matrix` at `scale` pixels per module.
int QrImageSize(const QrMatrix& matrix, int scale);

// The PNG file's bytes; empty with `error` set on failure (scale below 1, libpng failure).
std::vector<std::uint8_t> EncodeQrPng(const QrMatrix& matrix, int scale, std::string* error);

// Writes the PNG to a new file `path`, mode 0600 (the code holds the key). An existing file
// or link there is left alone and refused. False with `error` set on failure; a file that
// could not be written completely is removed.
bool WriteQrPng(const QrMatrix& matrix, int scale, const std::string& path, std::string* error);

}  // namespace joincode
