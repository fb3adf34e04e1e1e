/*
 * Writes an 8-bit grey or RGB picture through libpng to a file that the caller opened and still
 * has to close. writePng checks the size and hands over to a temporary PngWriter, which sends the
 * header, asks the callback for one row at a time, then ends the image and flushes. A libpng
 * failure jumps back into the small helper that made the call; the helper returns false and
 * PngWriter throws, so no jump crosses a C++ object that needs destruction.
 */
#include "stream/png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace inkband::stream {
namespace {

constexpr double kMetresPerInch = 0.0254;

// libpng reports failures by longjmp; each call that may fail runs inside its
// own setjmp frame holding nothing that needs destruction.
bool startImage(png_structp png, png_infop info, std::FILE* file, uint32_t width,
                uint32_t height, PngColour colour, PngResolution resolution) {
    // setjmp returns 0 when first called and non-zero after a failure. The jump target dies when
    // its function returns, so each helper must set it anew before calling libpng.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8,
                 colour == PngColour::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // sRGB, and the gAMA and cHRM values that stand for it in readers that
    // do not know the sRGB chunk.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_pHYs(png, info, pixelsPerMetre(resolution.x), pixelsPerMetre(resolution.y), PNG_RESOLUTION_METER);
    // Emits the chunks set above; they have to be set before this call to land ahead of the image
    // data.
    png_write_info(png, info);
    return true;
}

bool writeRow(png_structp png, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool endImage(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

// Owns the libpng write state of one image written to an open file.
class PngWriter {
public:
    PngWriter(std::FILE* file, const std::string& name) : file_(file), name_(name) {}
    // libpng accepts null pointers here, so this works wherever write() stopped.
    ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Call once per object: a second call would overwrite png_ and info_ without freeing them.
    void write(uint32_t width, uint32_t height, PngColour colour, PngResolution resolution,
               const std::function<void(uint32_t, std::span<uint8_t>)>& fillRow) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        // One test covers both allocations, since info_ stays null when png_ could not be created.
        if (info_ == nullptr) fail("out of memory");
        if (!startImage(png_, info_, file_, width, height, colour, resolution)) fail("cannot start the image");
        // One buffer serves all rows and keeps the previous row's bytes, so fillRow must set each
        // byte itself.
        std::vector<uint8_t> row(size_t{width} * (colour == PngColour::Rgb ? 3 : 1));
        for (uint32_t y = 0; y < height; ++y) {
            fillRow(y, row);
            if (!writeRow(png_, row.data())) fail("cannot write row " + std::to_string(y));
        }
        if (!endImage(png_, info_)) fail("cannot finish the image");
        // stdio buffers its output, so a full disk may show only at this flush.
        if (std::fflush(file_) != 0 || std::ferror(file_)) fail("cannot write the file");
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(name_ + ": " + what);
    }

    std::FILE* file_;
    std::string name_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace

uint32_t pixelsPerMetre(double pixelsPerInch) {
    // A PNG file holds 31 bits; no picture stands for more.
    constexpr double kMost = 2147483647.0;
    // 600 pixels per inch give 600 / 0.0254 = 23622.05, stored as 23622. Clamping comes before the
    // cast because converting an out-of-range double to an integer is undefined; 0 becomes 1.
    return static_cast<uint32_t>(std::clamp(std::round(pixelsPerInch / kMetresPerInch), 1.0, kMost));
}

void writePng(std::FILE* file, const std::string& name, uint32_t width, uint32_t height, PngColour colour,
              PngResolution resolution, const std::function<void(uint32_t, std::span<uint8_t>)>& fillRow) {
    if (width == 0 || height == 0 || width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX)
        throw std::runtime_error(name + ": a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels cannot be written");
    PngWriter(file, name).write(width, height, colour, resolution, fillRow);
}

}  // namespace inkband::stream
