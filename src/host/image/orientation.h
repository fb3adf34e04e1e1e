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

// Where an orientation shows each pixel: pixel (x, y) of the image as
// stored is seen at (u, v) = (ux x + uy y + u0, vx x + vy y + v0) of the
// width x height image seen.
struct PixelMap {
    int64_t ux, uy, u0, vx, vy, v0;
    int32_t width, height;

    int64_t u(int64_t x, int64_t y) const { return ux * x + uy * y + u0; }
    int64_t v(int64_t x, int64_t y) const { return vx * x + vy * y + v0; }
};

// The map of `orientation` (1 .. 8; others: as it is) for an image of width x height.
PixelMap orientationMap(int orientation, int32_t width, int32_t height);
// `first`, then `second`, a map of the image `first` shows.
PixelMap followedBy(const PixelMap& first, const PixelMap& second);

// The image as it is to be seen for `orientation` (1 .. 8; others: as it is).
Image orient(const Image& image, int orientation);

}  // namespace inkband::host
