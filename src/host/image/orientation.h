// Image orientation: the EXIF orientation a JPEG file records (phone photos
// store their pixels sideways and say so there), and turning an image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/image/image.h"

namespace inkband::host {

// EXIF orientations: 1 upright, 2 mirrored, 3 upside down, 4 flipped, 5
// transposed, 6 to be turned 90 degrees clockwise, 7 transversed, 8 to be
// turned 90 degrees counter-clockwise.
inline constexpr int kUpright = 1;
inline constexpr int kTurnClockwise = 6;
inline constexpr int kTurnCounterClockwise = 8;

// The orientation of a JPEG file's EXIF data; kUpright for other files, files
// without it and malformed data.
int jpegOrientation(std::span<const uint8_t> file);
int jpegOrientation(const std::string& path);

// The image as it is to be seen for `orientation` (1 .. 8; others: as it is).
Image orient(const Image& image, int orientation);

}  // namespace inkband::host
