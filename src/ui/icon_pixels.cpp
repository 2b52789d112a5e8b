/*
 * Replaces each pixel in place with a grey computed from that pixel alone.
 */
#include "ui/icon_pixels.h"

void GreyOutPixels(std::uint32_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t pixel = pixels[i];
        const std::uint32_t alpha = pixel >> 24;
        const std::uint32_t red = (pixel >> 16) & 0xFFu;
        const std::uint32_t green = (pixel >> 8) & 0xFFu;
        const std::uint32_t blue = pixel & 0xFFu;
        // Brightness (ITU-R BT.601 weights), moved halfway towards white.
        const std::uint32_t luma = (299 * red + 587 * green + 114 * blue) / 1000;
        // The weights add up to 1000, so luma is at most 255 and grey runs from 127 for black to
        // 255 for white, within its byte.
        const std::uint32_t grey = (luma + 255) / 2;
        pixels[i] = ((alpha / 2) << 24) | (grey << 16) | (grey << 8) | grey;
    }
}
