// BMP, GIF (its first frame), PSD (its composite) and TGA through stb_image,
// which is the one library at hand that reads them. The loader hands it only
// files whose signature (or, for TGA, name) says they are of these kinds, and
// only after the size in the header has passed the pixel limit.
#include <memory>
#include <string_view>
#include <type_traits>

#include <stb_image.h>

#include "host/image/image.h"

namespace inkband::host {
namespace {

// stb_image's terse reasons in words.
struct Reason {
    std::string_view stb;
    std::string_view plain;
};
constexpr Reason kReasons[] = {
    {"unknown image type", "not a BMP, GIF, PSD or TGA image this tool can read"},
    {"outofdata", "the file ends early (truncated or corrupt)"},
    {"bad header", "corrupt header"},
    {"too large", "image too large"},
    {"outofmem", "image too large"},
};

std::string stbReason() {
    const char* reason = stbi_failure_reason();
    if (!reason) return "not an image this tool can read";
    for (const Reason& known : kReasons)
        if (known.stb == reason) return std::string(known.plain);
    return std::string("corrupt or unsupported image (") + reason + ")";
}

// Decoded stb_image samples, released with the image.
template <typename Sample>
using StbPixels = std::unique_ptr<Sample, void (*)(void*)>;

int sizeForStb(const std::string& path, std::span<const uint8_t> file) {
    if (file.size() > size_t(INT32_MAX)) cannotReadImage(path, "the file is larger than 2 GiB");
    return int(file.size());
}

}  // namespace

Image loadWithStb(const std::string& path, std::span<const uint8_t> file, bool headerOnly) {
    const int size = sizeForStb(path, file);
    int width = 0, height = 0, channels = 0;
    // The header's size is checked before the decoder allocates for it: a
    // few crafted bytes must not make it reserve gigabytes.
    if (!stbi_info_from_memory(file.data(), size, &width, &height, &channels)) cannotReadImage(path, stbReason());
    const bool sixteenBits = stbi_is_16_bit_from_memory(file.data(), size) != 0;
    pixelBufferBytes(path, uint64_t(width), uint64_t(height), uint64_t(channels), sixteenBits ? 2 : 1);
    Image image;
    image.width = width;
    image.height = height;
    image.grey = channels <= 2;
    if (headerOnly) return image;
    auto convert = [&](auto* samples) {
        using Sample = std::remove_pointer_t<decltype(samples)>;
        if (!samples) cannotReadImage(path, stbReason());
        StbPixels<Sample> owned(samples, &stbi_image_free);
        if (width != image.width || height != image.height) cannotReadImage(path, "the header and the image disagree");
        const size_t count = pixelBufferBytes(path, uint64_t(width), uint64_t(height), uint64_t(channels), 1);
        image.rgb.reserve(pixelBufferBytes(path, uint64_t(width), uint64_t(height), 3, 1));
        appendRgbOverWhite(std::span<const Sample>(samples, count), {channels, false}, image.rgb);
    };
    if (sixteenBits)
        convert(stbi_load_16_from_memory(file.data(), size, &width, &height, &channels, 0));
    else
        convert(stbi_load_from_memory(file.data(), size, &width, &height, &channels, 0));
    return image;
}

}  // namespace inkband::host
