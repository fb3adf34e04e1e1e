// Fuzzes the host's image input: any bytes, as a file of any of the formats
// it reads. Unreadable input must end in the loader's error, never in a crash
// or an allocation beyond the image size limit.
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <stb_image.h>
#include <tiffio.h>

#include "host/image.h"

// Images up to the host's limit are legal but take seconds to decode from a
// short file (the decoder reads zeros past its end); the fuzzer skips
// declared sizes beyond this to keep its time on the parsing.
constexpr uint64_t kFuzzPixelBudget = uint64_t{1} << 22;

namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The declared sizes of the pages the loader is asked for, as libtiff reads
// them: stb does not read TIFF.
bool tiffPagesWithinBudget(const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &quiet, nullptr);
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
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) != 0 &&
        uint64_t(width) * uint64_t(height) > kFuzzPixelBudget)
        return 0;
    static const std::string path = "/tmp/inkband-image-fuzz-" + std::to_string(getpid());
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
