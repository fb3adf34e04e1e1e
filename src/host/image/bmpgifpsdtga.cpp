// BMP, GIF (its first frame), PSD (its composite) and TGA through stb_image,
// which is the one library at hand that reads them. The loader hands it only
// files whose signature (or, for TGA, name) says they are of these kinds, and
// only after the size in the header has passed the pixel limit.
#include <memory>
#include <string_view>
#include <vector>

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
using StbPixels = std::unique_ptr<void, void (*)(void*)>;

// The image of a BMP, GIF, PSD or TGA file, decoded whole from the open file
// (stb_image reads no rows on request) and held at its own depth, within
// kMaxHeldImageBytes; its rows widened as they are asked for.
class StbRows final : public ImageRows {
public:
    StbRows(const std::string& path, OpenFile file) : path_(path), file_(std::move(file)) {
        int width = 0, height = 0;
        // The header's size is checked before the decoder allocates for it: a
        // few crafted bytes must not make it reserve gigabytes.
        if (!stbi_info_from_file(file_.get(), &width, &height, &channels_)) cannotReadImage(path, stbReason());
        sampleBytes_ = stbi_is_16_bit_from_file(file_.get()) ? 2 : 1;
        pixelBufferBytes(path, uint64_t(width), uint64_t(height), uint64_t(channels_), uint64_t(sampleBytes_));
        header_.width = width;
        header_.height = height;
        header_.grey = channels_ <= 2;
    }

    void start() override {
        if (pixels_) return;
        const uint64_t bytes = uint64_t(header_.width) * uint64_t(header_.height) * uint64_t(channels_) * sampleBytes_;
        checkHeldBytes(path_, bytes,
                       "a BMP, GIF, PSD or TGA image is read whole (" + std::to_string(header_.width) + " x " +
                           std::to_string(header_.height) + " pixels of " + std::to_string(channels_ * sampleBytes_) +
                           " bytes)",
                       "saved as PNG, JPEG or TIFF it prints row by row");
        int width = 0, height = 0;
        // The channels as decoded: a GIF's may differ from what its header said.
        void* samples = sampleBytes_ == 2
                            ? static_cast<void*>(stbi_load_from_file_16(file_.get(), &width, &height, &channels_, 0))
                            : static_cast<void*>(stbi_load_from_file(file_.get(), &width, &height, &channels_, 0));
        if (!samples) cannotReadImage(path_, stbReason());
        pixels_.reset(samples);
        if (width != header_.width || height != header_.height || channels_ < 1 || channels_ > 4)
            cannotReadImage(path_, "the header and the image disagree");
    }

    std::span<const uint16_t> next() override {
        start();
        if (next_ >= header_.height) cannotReadImage(path_, "read past the last row");
        const size_t rowSamples = size_t(header_.width) * size_t(channels_);
        const size_t first = size_t(next_++) * rowSamples;
        rgb_.clear();
        if (sampleBytes_ == 2)
            appendRgbOverWhite(std::span(static_cast<const uint16_t*>(pixels_.get()) + first, rowSamples),
                               {channels_, false}, rgb_);
        else
            appendRgbOverWhite(std::span(static_cast<const uint8_t*>(pixels_.get()) + first, rowSamples),
                               {channels_, false}, rgb_);
        return rgb_;
    }

private:
    std::string path_;
    OpenFile file_;
    int channels_ = 0, sampleBytes_ = 1;
    StbPixels pixels_{nullptr, &stbi_image_free};
    int32_t next_ = 0;
    std::vector<uint16_t> rgb_;
};

}  // namespace

std::unique_ptr<ImageRows> openStbRows(const std::string& path, OpenFile file) {
    return std::make_unique<StbRows>(path, std::move(file));
}

}  // namespace inkband::host
