#include "joincode/qr_terminal.h"

namespace joincode {

std::string RenderQrForTerminal(const QrMatrix& matrix, bool blocksAreLight) {
    static constexpr const char* kGlyphs[4] = {" ", "\u2584", "\u2580", "\u2588"};
    const int first = -kQuietZoneModules;
    const int end = matrix.Size() + kQuietZoneModules;
    std::string out;
    for (int y = first; y < end; y += 2) {
        for (int x = first; x < end; ++x) {
            // Outside the square every module is light, the half row past the quiet zone too.
            const bool top = matrix.Dark(x, y) != blocksAreLight;
            const bool bottom = matrix.Dark(x, y + 1) != blocksAreLight;
            out += kGlyphs[(top ? 2 : 0) | (bottom ? 1 : 0)];
        }
        out += '\n';
    }
    return out;
}

}  // namespace joincode
