// PNG files of rendered pages, written row by row through libpng. A file is
// written under a temporary name and renamed once complete, so a failed write
// never leaves a file that looks finished.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace inkband::stream {

enum class PngColour { Grey, Rgb };

// Calls `fillRow(y, row)` for y = 0 .. height-1, row holding width (Grey) or
// 3 * width (Rgb) bytes, and writes the rows to `path`. Throws
// std::runtime_error when the file cannot be written.
void writePng(const std::string& path, uint32_t width, uint32_t height, PngColour colour,
              const std::function<void(uint32_t, std::span<uint8_t>)>& fillRow);

}  // namespace inkband::stream
