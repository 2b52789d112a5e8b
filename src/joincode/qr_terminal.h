// A QR code as terminal text: two module rows per line with the half-block characters
// (U+2580 upper half, U+2584 lower half, U+2588 full block), quiet zone included, UTF-8.
#pragma once

#include <string>

#include "joincode/qr_code.h"

namespace joincode {

// `blocksAreLight`: the blocks draw the light modules and the dark ones stay blank, for a
// terminal with light text on a dark background; otherwise the blocks draw the dark modules.
// Every line ends with '\n'.
std::string RenderQrForTerminal(const QrMatrix& matrix, bool blocksAreLight);

}  // namespace joincode
