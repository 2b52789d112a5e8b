// Pictures of the notification area icon made from the program's icon, pixel by pixel.
#pragma once

#include <cstddef>
#include <cstdint>

// Greys 32-bit pixels (0xAARRGGBB, straight alpha) in place, the way a disabled icon looks:
// each colour becomes a lighter grey of its brightness and half as opaque.
void GreyOutPixels(std::uint32_t* pixels, std::size_t count);
