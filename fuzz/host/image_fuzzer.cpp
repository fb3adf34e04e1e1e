// Fuzzes the host's image input: any bytes, as a file of any of the formats
// it reads (PNG through libpng, JPEG through libjpeg-turbo, TIFF, PNM, and
// BMP, GIF, PSD through stb_image). Unreadable input must end in the
// loader's error, never in a crash or an allocation
// beyond the image size limit.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <iterator>
#include <span>
#include <string>

#include <stb_image.h>
#include <tiffio.h>

#include "host/image/image.h"

// Images up to the host's limit are legal but take seconds to decode (an
// arithmetic-coded JPEG packs a plain one into a few bytes); the fuzzer skips
// declared sizes beyond this to keep its time on the parsing.
constexpr uint64_t kFuzzPixelBudget = uint64_t{1} << 22;

namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The size a PNG's header or a JPEG's frame header declares, as far as
// plain reading tells; within the budget when there is none.
bool declaredSizeWithinBudget(std::span<const uint8_t> file) {
    constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    if (file.size() >= 24 && std::equal(std::begin(kPng), std::end(kPng), file.begin()))
        return uint64_t{bigEndian32(&file[16])} * bigEndian32(&file[20]) <= kFuzzPixelBudget;
    uint64_t pixels = 0;
    inkband::host::visitJpegSegments(file, [&](uint8_t marker, std::span<const uint8_t> body) {
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && body.size() >= 5) pixels = uint64_t(body[1] << 8 | body[2]) * uint64_t(body[3] << 8 | body[4]);
        return frame;
    });
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(file.data(), int(file.size()), &width, &height, &channels) != 0)
        pixels = std::max(pixels, uint64_t(width) * uint64_t(height));
    return pixels <= kFuzzPixelBudget;
}

// The declared sizes of the pages the loader is asked for, as libtiff reads
// them.
bool tiffPagesWithinBudget(const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &quiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(inkband::host::kMaxTiffAllocation));
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) return true;  // not a TIFF, or the loader reports it
    bool within = true;
    int page = 0;
    do {
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        within = uint64_t{width} * height <= kFuzzPixelBudget;
    } while (within && ++page < 4 && TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return within;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!declaredSizeWithinBudget({data, size})) return 0;
    // TGA is read only from files so named: the inputs whose last byte is odd
    // are.
    static const std::string plainPath = "/tmp/inkband-image-fuzz-" + std::to_string(getpid());
    static const std::string tgaPath = plainPath + ".tga";
    const std::string& path = size > 0 && data[size - 1] % 2 == 1 ? tgaPath : plainPath;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    if (!tiffPagesWithinBudget(path)) return 0;
    try {
        const int pages = inkband::host::countImagePages(path);
        for (int page = 0; page < pages && page < 4; ++page) {
            const inkband::host::Image image = inkband::host::loadImage(path, page);
            if (image.rgb.size() != size_t(image.width) * size_t(image.height) * 3) __builtin_trap();
        }
    } catch (const std::runtime_error&) {
        // an unreadable image is reported, which is all that is asked
    }
    return 0;
}
