/*
 * Tells an image file's kind from its first bytes and hands it to the matching reader, either row
 * by row through openImageRows or as a whole Image through loadImage. PNG and JPEG are loaded
 * whole from the file's bytes, TIFF has its own loader, and the remaining kinds are gathered from
 * their rows by readRows. The helpers below the dispatch are shared with the readers: they refuse
 * sizes over the limits, build the error texts and turn samples into 16-bit RGB over white.
 * Failures leave as exceptions that name the path.
 */
#include "host/image/image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>


namespace inkband::host {
namespace {

[[noreturn]] void cannotRead(const std::string& path, const std::string& why) { cannotReadImage(path, why); }

// Opens `path` for reading or says why not (missing file, permissions, a
// folder).
OpenFile openForReading(const std::string& path) {
    std::error_code error;
    // With an error_code the test does not throw; if it fails, fopen below reports the reason. A
    // folder has to be caught here because on Linux fopen accepts it and only reading fails.
    if (std::filesystem::is_directory(path, error)) cannotRead(path, "it is a folder");
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) cannotRead(path, std::strerror(errno));
    return {file, &std::fclose};
}

// Enough of a file's start to tell its kind.
constexpr size_t kSignatureBytes = 8;

std::vector<uint8_t> readHead(const std::string& path) {
    auto file = openForReading(path);
    std::vector<uint8_t> head(kSignatureBytes);
    // Shrinks to the bytes really read, so a short or empty file gives a short head that the
    // signature tests reject by size, not zeros that could be mistaken for content.
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    if (std::ferror(file.get())) cannotRead(path, std::strerror(errno));
    return head;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    auto file = openForReading(path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (std::ferror(file.get())) cannotRead(path, std::strerror(errno));
    return bytes;
}

bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
    // The size test comes first because std::equal does not check the end of bytes. Prefix
    // characters are compared as uint8_t, since where char is signed '\x89' is negative and would
    // not equal 0x89.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                                                       [](char a, uint8_t b) { return uint8_t(a) == b; });
}

// stb stands for the kinds stb_image decodes here: BMP, GIF, PSD and TGA. unknown is refused
// before any reader sees the file.
enum class Kind { png, jpeg, tiff, pnm, stb, unknown };

// A file's kind by its signature; TGA has none, so only a file named .tga is
// taken for one (any other bytes would reach a decoder on a guess).
Kind kindOf(std::span<const uint8_t> head, const std::string& path) {
    // Signatures go before the name, so a PNG called photo.tga is still read as PNG. This one
    // takes all 8 bytes that readHead supplies.
    if (startsWith(head, "\x89PNG\r\n\x1a\n")) return Kind::png;
    if (startsWith(head, "\xFF\xD8\xFF")) return Kind::jpeg;
    if (isTiff(head)) return Kind::tiff;
    if (isPnm(head)) return Kind::pnm;
    if (startsWith(head, "BM") || startsWith(head, "GIF87a") || startsWith(head, "GIF89a") ||
        startsWith(head, "8BPS"))
        return Kind::stb;
    std::string extension = std::filesystem::path(path).extension().string();
    // Lower-cased so that .TGA matches too. The cast is needed because tolower is undefined for
    // negative char values.
    std::ranges::transform(extension, extension.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    return extension == ".tga" ? Kind::stb : Kind::unknown;
}

constexpr const char* kUnknownKind =
    "not an image of a kind this tool reads (PNG, JPEG, TIFF, PNM, BMP, GIF, PSD, or TGA named .tga)";

// The image of a PNG or JPEG file, read from its bytes (with its ICC profile,
// and a JPEG turned by its EXIF orientation).
Image loadSingle(const std::string& path, Kind kind) {
    const std::vector<uint8_t> file = readWholeFile(path);
    // Any kind but png is taken for JPEG, so callers must pass one of these two.
    return kind == Kind::png ? loadPng(path, file) : loadJpeg(path, file);
}

std::optional<uint64_t> multiplied(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    // The builtin returns true on overflow, when product holds only the wrapped result.
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

constexpr uint16_t widen(uint8_t sample) { return static_cast<uint16_t>(sample * 257); }
constexpr uint16_t widen(uint16_t sample) { return sample; }

// One body for both depths: widen brings samples to 0 .. 65535 first. It appends, so a reader that
// reuses rgb for each row must clear it itself.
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
        // Alpha is the last sample of a pixel; without one the pixel is opaque, paper below
        // becomes 0 and the value passes unchanged.
        const uint64_t alpha = hasAlpha ? widen(pixel[channels - 1]) : 65535;
        const uint64_t paper = 65535 * (65535 - alpha);
        for (size_t c = 0; c < 3; ++c) {
            // Grey layouts repeat their first sample in all three outputs; in grey with alpha,
            // index 1 would be the alpha.
            const uint64_t value = widen(pixel[colour ? c : 0]);
            // Straight alpha blends value and white; premultiplied alpha has
            // the colour's share in already and only adds the white.
            const uint64_t over = layout.premultiplied ? value * 65535 + paper
                                                       : value * alpha + paper;
            // Straight white stays white at any alpha, as both shares add up to 65535 * 65535.
            // Premultiplied input can go up to twice that, hence the 64-bit sum and the cap.
            rgb.push_back(static_cast<uint16_t>(std::min<uint64_t>(65535, (over + 32767) / 65535)));
        }
    }
}

}  // namespace

void cannotReadImage(const std::string& path, const std::string& why) {
    throw ImageReadError("cannot read image '" + path + "': " + why);
}

std::string tooLargeImage(int64_t width, int64_t height) {
    return "image too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels, limit " +
           std::to_string(kMaxImagePixels) + " pixels)";
}

void checkHeldBytes(const std::string& path, uint64_t bytes, const std::string& what, const std::string& remedy) {
    // A size equal to the limit still passes.
    if (bytes <= kMaxHeldImageBytes) return;
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    // The size is rounded up, so 1048577 bytes read as 2 MiB and not 1. A type of its own lets
    // callers tell this refusal from other read errors.
    throw ImageTooLargeToHold("cannot read image '" + path + "': " + what + ": " +
                              std::to_string((bytes + kMiB - 1) / kMiB) + " MiB (limit " +
                              std::to_string(kMaxHeldImageBytes / kMiB) + " MiB); " + remedy);
}

// Gives the bytes of the whole decoded image, checking each product before the next one uses it:
// 100 x 50 pixels of 3 channels at 2 bytes make 30000. Callers may also use it just for its
// checks, as the stb_image reader does.
size_t pixelBufferBytes(const std::string& path, uint64_t width, uint64_t height, uint64_t channels,
                        uint64_t bytesPerSample) {
    if (width == 0 || height == 0) cannotRead(path, "an image without pixels");
    const std::optional<uint64_t> pixels = multiplied(width, height);
    if (!pixels || *pixels > kMaxImagePixels) cannotRead(path, tooLargeImage(int64_t(width), int64_t(height)));
    const std::optional<uint64_t> samples = multiplied(*pixels, channels);
    const std::optional<uint64_t> bytes = samples ? multiplied(*samples, bytesPerSample) : std::nullopt;
    // The SIZE_MAX test matters where size_t has 32 bits and the cast below would cut the number
    // short.
    if (!bytes || *bytes > SIZE_MAX) cannotRead(path, tooLargeImage(int64_t(width), int64_t(height)));
    return size_t(*bytes);
}

void appendRgbOverWhite(std::span<const uint8_t> samples, SampleLayout layout,
                        std::vector<uint16_t>& rgb) {
    appendOverWhite(samples, layout, rgb);
}

void appendRgbOverWhite(std::span<const uint16_t> samples, SampleLayout layout,
                        std::vector<uint16_t>& rgb) {
    appendOverWhite(samples, layout, rgb);
}

bool isTiff(std::span<const uint8_t> head) {
    // Guards the four indexed reads; a head this short cannot be TIFF.
    if (head.size() < 4) return false;
    // Little- and big-endian byte orders; 42 is classic TIFF, 43 BigTIFF.
    const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

Image readRows(ImageRows& rows) {
    // Must come first: a reader may decode only now, and the header, size and whole image are
    // asked for afterwards.
    rows.start();
    Image image = rows.header();
    image.width = rows.width();
    image.height = rows.height();
    if (Image* whole = rows.whole()) {
        // Moves the pixels out of the reader instead of copying them, so its own image must not be
        // used after this.
        image.rgb = std::move(whole->rgb);
        return image;
    }
    image.rgb.reserve(size_t(image.width) * size_t(image.height) * 3);
    for (int32_t y = 0; y < image.height; ++y) {
        const std::span<const uint16_t> row = rows.next();
        // Copied at once because a reader may reuse its row buffer, as the stb_image one does, and
        // the next call would overwrite it.
        image.rgb.insert(image.rgb.end(), row.begin(), row.end());
    }
    return image;
}

std::unique_ptr<ImageRows> openImageRows(const std::string& path, int page) {
    const Kind kind = kindOf(readHead(path), path);
    if (kind == Kind::tiff) return openTiffRows(path, page);
    if (kind == Kind::unknown) cannotRead(path, kUnknownKind);
    // Pages count from 0. TIFF has been passed on above with its page number, so only single-page
    // kinds get here.
    if (page != 0) cannotRead(path, "it holds a single page");
    // A new handle, so the reader starts at the first byte and not after the head; it then owns
    // the file.
    OpenFile file = openForReading(path);
    switch (kind) {
        case Kind::jpeg: return openJpegRows(path, std::move(file));
        case Kind::png: return openPngRows(path, std::move(file));
        case Kind::pnm: return openPnmRows(path, std::move(file));
        // Only stb is left, as tiff and unknown have already been dealt with.
        default: return openStbRows(path, std::move(file));
    }
}

int countImagePages(const std::string& path) {
    if (kindOf(readHead(path), path) == Kind::tiff) return countTiffPages(path);
    // The reader is dropped at once; opening it is enough to make a bad header throw instead of
    // counting as a page.
    openImageRows(path);  // the header alone, checked
    return 1;
}

Image loadImage(const std::string& path, int page) {
    const Kind kind = kindOf(readHead(path), path);
    if (kind == Kind::tiff) return loadTiff(path, page);
    if (kind == Kind::png || kind == Kind::jpeg) {
        if (page != 0) cannotRead(path, "it holds a single page");
        return loadSingle(path, kind);
    }
    // Unknown kinds and page numbers other than 0 are refused inside openImageRows.
    return readRows(*openImageRows(path, page));
}

}  // namespace inkband::host
