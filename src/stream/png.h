// PNG pictures of rendered pages, written row by row through libpng to a file
// the caller opened (and puts in place, see host/output/outputfile.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace inkband::stream {

enum class PngColour { Grey, Rgb };

// The resolution a picture stands for, in pixels per inch each way.
struct PngResolution {
    double x = 0;
    double y = 0;
};

// Pixels per metre as a PNG file states a resolution (rounded; at least 1).
uint32_t pixelsPerMetre(double pixelsPerInch);

// Calls `fillRow(y, row)` for y = 0 .. height-1, row holding width (Grey) or
// 3 * width (Rgb) bytes, and writes the rows to `file`, flushed. The file
// says that its samples are sRGB (with the gamma and chromaticities of sRGB
// for readers that know no more) and what resolution it stands for, so that
// viewers colour and size it right. Throws std::runtime_error naming `name`
// when the picture cannot be written.
void writePng(std::FILE* file, const std::string& name, uint32_t width, uint32_t height, PngColour colour,
              PngResolution resolution, const std::function<void(uint32_t, std::span<uint8_t>)>& fillRow);

}  // namespace inkband::stream
