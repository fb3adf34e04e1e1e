/*
 * Turns an image file into 16-bit RGB, or throws with the path and a reason. loadImage tries the
 * readers in a fixed order: TIFF by its first bytes, then plain PNM, then stb_image for whatever
 * is left. After stb_image it reads the file a second time, as raw bytes, for the ICC profile and
 * the JPEG orientation. isTiff, loadWithStb and readWholeFile each open the path anew, so no file
 * position carries over between them. Samples decoded by stb_image, 8 or 16 bits deep, become RGB
 * in appendOverWhite.
 */
#include "host/image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <memory>
#include <type_traits>
#include <stdexcept>

#include <stb_image.h>

#include "host/orientation.h"

namespace inkband::host {
namespace {

[[noreturn]] void cannotRead(const std::string& path, const std::string& why) { cannotReadImage(path, why); }

// stb_image's terse reasons in words.
struct Reason {
    std::string_view stb;
    std::string_view plain;
};
constexpr Reason kReasons[] = {
    {"unknown image type", "not an image of a kind this tool reads (PNG, JPEG, PNM, BMP, GIF, TGA, PSD, TIFF)"},
    {"outofdata", "the file ends early (truncated or corrupt)"},
    {"bad dist", "corrupt compressed data"},
    {"bad huffman code", "corrupt compressed data"},
    {"bad codelengths", "corrupt compressed data"},
    {"bad png sig", "truncated or corrupt PNG"},
    {"no IDAT", "truncated or corrupt PNG (no image data)"},
    {"not enough pixels", "truncated or corrupt PNG"},
    {"bad header", "corrupt header"},
    {"too large", "image too large"},
    {"can't fopen", "cannot open the file"},
};

std::string stbReason() {
    const char* reason = stbi_failure_reason();
    if (!reason) return "not an image this tool can read";
    // Whole texts are compared, not prefixes: "bad dist" becomes "corrupt compressed data", while
    // a reason missing from the table is passed on in brackets.
    for (const Reason& known : kReasons)
        if (known.stb == reason) return std::string(known.plain);
    return std::string("corrupt or unsupported image (") + reason + ")";
}

// Opens `path` for reading or says why not (missing file, permissions, a
// folder).
std::unique_ptr<FILE, int (*)(FILE*)> openForReading(const std::string& path) {
    std::error_code error;
    // This overload reports through error instead of throwing, so a path that cannot be examined
    // falls through to fopen, whose errno gives the reason. Folders need their own test because on
    // Linux fopen opens one for reading and only the first read fails.
    if (std::filesystem::is_directory(path, error)) cannotRead(path, "it is a folder");
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) cannotRead(path, std::strerror(errno));
    return {file, &std::fclose};
}

// 257 maps 0 to 0 and 255 to exactly 65535; a shift by 8 would leave white at 65280.
constexpr uint16_t widen(uint8_t sample) { return static_cast<uint16_t>(sample * 257); }
constexpr uint16_t widen(uint16_t sample) { return sample; }

// Adds to the end of rgb and keeps what is there. layout.channels must be 1 to 4: it divides the
// sample count, and samples after the last whole pixel are ignored.
template <typename Sample>
void appendOverWhite(std::span<const Sample> samples, SampleLayout layout,
                     std::vector<uint16_t>& rgb) {
    const size_t channels = static_cast<size_t>(layout.channels);
    const bool hasAlpha = channels == 2 || channels == 4;
    const bool colour = channels >= 3;
    const size_t pixels = samples.size() / channels;
    rgb.reserve(rgb.size() + pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const Sample* pixel = samples.data() + i * channels;
        const uint64_t alpha = hasAlpha ? widen(pixel[channels - 1]) : 65535;
        // White's share, scaled by 65535 like the colour's share below. A straight 8-bit sample 0
        // with alpha 128 has alpha 32896, so paper is 65535 * 32639 and the output 32639.
        const uint64_t paper = 65535 * (65535 - alpha);
        for (size_t c = 0; c < 3; ++c) {
            const uint64_t value = widen(pixel[colour ? c : 0]);
            // Straight alpha blends value and white; premultiplied alpha has
            // the colour's share in already and only adds the white.
            const uint64_t over = layout.premultiplied ? value * 65535 + paper
                                                       : value * alpha + paper;
            // Adding 32767 rounds to nearest. The cap is for premultiplied samples brighter than
            // their alpha: value 65535 with alpha 0 comes to 131070, which would wrap in 16 bits.
            rgb.push_back(static_cast<uint16_t>(std::min<uint64_t>(65535, (over + 32767) / 65535)));
        }
    }
}

// 16-bit PNM stores samples most significant byte first; some stb_image
// releases hand them out unswapped. Ask it once how it reads a known sample.
bool stbSwapsPnmSamples() {
    // Being static, the probe runs at the first call only. Its one grey pixel, bytes 1 and 2, must
    // read as 0x0102; any other value, or no pixel at all, counts as swapped.
    static const bool swaps = [] {
        static const unsigned char sample[] = "P5 1 1 65535\n\x01\x02";
        int width = 0, height = 0, channels = 0;
        // The size leaves out the literal's closing NUL, which is not part of the sample file.
        uint16_t* pixels = stbi_load_16_from_memory(sample, sizeof sample - 1, &width, &height, &channels, 0);
        const bool right = pixels && pixels[0] == 0x0102;
        stbi_image_free(pixels);
        return !right;
    }();
    return swaps;
}

bool isPnm(std::FILE* file) {
    char magic[2] = {};
    const bool read = std::fread(magic, 1, 2, file) == 2;
    // The caller hands the same open file to stb_image, which reads from the current position.
    std::rewind(file);
    return read && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6');
}

void swapBytes(std::span<uint16_t> samples) {
    for (uint16_t& sample : samples) sample = static_cast<uint16_t>(sample << 8 | sample >> 8);
}

// Decoded stb_image samples, released with the image.
template <typename Sample>
using StbPixels = std::unique_ptr<Sample, void (*)(void*)>;

Image loadWithStb(const std::string& path) {
    auto file = openForReading(path);
    const bool pnm = isPnm(file.get());
    // stb_image's header queries put the file position back, so the decode below still starts at
    // the first byte.
    const bool sixteenBits = stbi_is_16_bit_from_file(file.get()) != 0;
    int width = 0, height = 0, channels = 0;
    // The header's size is checked before the decoder allocates for it: a
    // few crafted bytes must not make it reserve gigabytes.
    if (!stbi_info_from_file(file.get(), &width, &height, &channels)) cannotRead(path, stbReason());
    // Widened before multiplying, since 65536 x 65536 overflows int. The limit is inclusive: 16384
    // x 16384 is exactly 2^28 pixels and passes.
    if (uint64_t(width) * uint64_t(height) > kMaxImagePixels) cannotRead(path, tooLargeImage(width, height));
    Image image;
    // The decoder's call is the argument, so width, height and channels already hold the decoded
    // values when the body runs.
    auto convert = [&](auto* samples) {
        if (!samples) cannotRead(path, stbReason());
        // Takes ownership before anything below can throw, so a refused size or a failed
        // allocation still frees the samples.
        StbPixels<std::remove_pointer_t<decltype(samples)>> owned(samples, &stbi_image_free);
        if (uint64_t(width) * uint64_t(height) > kMaxImagePixels) cannotRead(path, tooLargeImage(width, height));
        image.width = width;
        image.height = height;
        image.grey = channels <= 2;
        const size_t count = size_t(width) * size_t(height) * size_t(channels);
        // Needs if constexpr: swapBytes takes 16-bit samples and would not compile in the 8-bit
        // instance.
        if constexpr (std::is_same_v<decltype(samples), uint16_t*>)
            if (pnm && stbSwapsPnmSamples()) swapBytes({samples, count});
        appendRgbOverWhite(std::span<const std::remove_pointer_t<decltype(samples)>>(samples, count),
                           {channels, false}, image.rgb);
    };
    if (sixteenBits)
        convert(stbi_load_from_file_16(file.get(), &width, &height, &channels, 0));
    else
        convert(stbi_load_from_file(file.get(), &width, &height, &channels, 0));
    return image;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    auto file = openForReading(path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 at the end and on failure alike; without this test a partly read file would
    // pass for a whole one.
    if (std::ferror(file.get())) cannotRead(path, std::strerror(errno));
    return bytes;
}

}  // namespace

void cannotReadImage(const std::string& path, const std::string& why) {
    throw std::runtime_error("cannot read image '" + path + "': " + why);
}

std::string tooLargeImage(int64_t width, int64_t height) {
    return "image too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels, limit " +
           std::to_string(kMaxImagePixels) + " pixels)";
}

void appendRgbOverWhite(std::span<const uint8_t> samples, SampleLayout layout,
                        std::vector<uint16_t>& rgb) {
    appendOverWhite(samples, layout, rgb);
}

void appendRgbOverWhite(std::span<const uint16_t> samples, SampleLayout layout,
                        std::vector<uint16_t>& rgb) {
    appendOverWhite(samples, layout, rgb);
}

bool isTiff(const std::string& path) {
    auto file = openForReading(path);
    unsigned char magic[4] = {};
    // A file shorter than four bytes is just not TIFF, while one that cannot be opened has already
    // thrown.
    if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic) return false;
    // Little- and big-endian byte orders; 42 is classic TIFF, 43 BigTIFF.
    const bool little = magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0 &&
                        (magic[2] == 42 || magic[2] == 43);
    const bool big = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                     (magic[3] == 42 || magic[3] == 43);
    return little || big;
}

int countImagePages(const std::string& path) {
    if (isTiff(path)) return countTiffPages(path);
    if (isPlainPnm(path)) return 1;
    auto file = openForReading(path);
    int width = 0, height = 0, channels = 0;
    // Only the header is read here; a file stb_image does not recognise throws instead of counting
    // as one page.
    if (!stbi_info_from_file(file.get(), &width, &height, &channels)) cannotRead(path, stbReason());
    return 1;
}

Image loadImage(const std::string& path, int page) {
    if (isTiff(path)) return loadTiff(path, page);
    // Pages count from 0, and TIFF, the one kind with several, has already returned.
    if (page != 0) cannotRead(path, "it holds a single page");
    if (isPlainPnm(path)) return loadPlainPnm(path);
    Image image = loadWithStb(path);
    const std::vector<uint8_t> file = readWholeFile(path);
    image.iccProfile = embeddedIccProfile(file);
    // Photos are often stored sideways with an EXIF note of how to turn them.
    const int orientation = jpegOrientation(file);
    return orientation == kUpright ? image : orient(image, orientation);
}

}  // namespace inkband::host
