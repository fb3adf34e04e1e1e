// The PNM variants stb_image does not read: plain (ASCII) PBM, PGM and PPM
// (P1, P2, P3) and binary PBM (P4). Binary PGM and PPM (P5, P6) go to
// stb_image.
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/image.h"

namespace inkband::host {
namespace {

[[noreturn]] void cannotRead(const std::string& path, const std::string& why) { cannotReadImage(path, why); }

// Numbers and bits of a PNM file, skipping white space and comments.
class PnmReader {
public:
    PnmReader(std::vector<uint8_t> bytes, std::string path) : bytes_(std::move(bytes)), path_(std::move(path)) {}

    // Reads decimal digits and stops at the first byte that is not one, leaving it for the next
    // call. The limit is tested after every digit, so a long run of digits is refused before the
    // 64-bit value can overflow: with a limit of 255, "256" goes 2, 25, 256 and fails at the third
    // digit. A sign counts as not a number.
    uint32_t number(uint32_t limit) {
        skipSpace();
        uint64_t value = 0;
        size_t digits = 0;
        for (; at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9'; ++at_, ++digits) {
            value = value * 10 + (bytes_[at_] - '0');
            if (value > limit) cannotRead(path_, "a value above " + std::to_string(limit));
        }
        if (digits == 0) cannotRead(path_, at_ >= bytes_.size() ? "the file ends early" : "not a number where one belongs");
        return static_cast<uint32_t>(value);
    }
    // One digit 0 or 1 of plain PBM (digits need no space between them).
    bool plainBit() {
        skipSpace();
        if (at_ >= bytes_.size()) cannotRead(path_, "the file ends early");
        const uint8_t c = bytes_[at_++];
        if (c != '0' && c != '1') cannotRead(path_, "a PBM pixel that is not 0 or 1");
        return c == '1';
    }
    // The packed rows of binary PBM, after the single white space.
    std::span<const uint8_t> rest(size_t count) {
        // Exactly one byte is stepped over, not skipSpace(): the packed bits may hold the codes of
        // white space or '#'. The size is checked by subtraction, after at_ is known to lie within
        // the file, so it cannot wrap. The span points into bytes_ and lasts only as long as the
        // reader.
        ++at_;
        if (at_ > bytes_.size() || bytes_.size() - at_ < count) cannotRead(path_, "the file ends early");
        return std::span(bytes_).subspan(at_, count);
    }

private:
    // A comment is skipped up to its line end; the newline itself is then taken as white space on
    // the next turn.
    void skipSpace() {
        while (at_ < bytes_.size()) {
            if (bytes_[at_] == '#')
                while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
            else if (std::isspace(bytes_[at_]))
                ++at_;
            else
                break;
        }
    }

    std::vector<uint8_t> bytes_;
    std::string path_;
    size_t at_ = 2;  // after the magic number
};

// A side of at most 16777216 fits int32_t, and the product of two such sides fits the 64-bit pixel
// count.
constexpr uint32_t kMaxDimension = 1u << 24;
constexpr uint16_t kPaper = 65535;

void push(Image& image, uint16_t r, uint16_t g, uint16_t b) { image.rgb.insert(image.rgb.end(), {r, g, b}); }

}  // namespace

bool isPlainPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '4';
}

Image loadPlainPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) cannotRead(path, "cannot open the file");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kind is taken before the bytes are moved into the reader. Kinds other than 1, 2 and 4
    // fall through to the RGB branch below, so callers test the file with isPlainPnm first.
    const char kind = static_cast<char>(bytes.at(1));
    PnmReader read(std::move(bytes), path);
    Image image;
    image.width = int32_t(read.number(kMaxDimension));
    image.height = int32_t(read.number(kMaxDimension));
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    if (pixels == 0) cannotRead(path, "an image without pixels");
    if (pixels > kMaxImagePixels)
        cannotRead(path, tooLargeImage(image.width, image.height));
    const bool bitmap = kind == '1' || kind == '4';
    // A bitmap's header has no maximum value; reading one would swallow its first pixels.
    const uint32_t maxValue = bitmap ? 1 : read.number(65535);
    if (maxValue == 0) cannotRead(path, "a maximum value of 0");
    // Stretches 0..maxValue to 0..65535, rounding down: with a maximum of 255, 128 becomes 128 *
    // 65535 / 255 = 32896. Values stay within 16 bits because number(maxValue) refuses larger
    // ones.
    const auto scaled = [&](uint32_t value) { return static_cast<uint16_t>(uint64_t(value) * 65535 / maxValue); };
    image.rgb.reserve(size_t(pixels) * 3);
    if (kind == '4') {
        // Each row starts on a new byte: 10 pixels take (10 + 7) / 8 = 2 bytes, the last 6 bits
        // being padding.
        const size_t rowBytes = (size_t(image.width) + 7) / 8;
        const std::span<const uint8_t> rows = read.rest(rowBytes * size_t(image.height));
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 -
                // 2 = 5.
                const bool black = (rows[size_t(y) * rowBytes + size_t(x) / 8] >> (7 - x % 8)) & 1;
                const uint16_t v = black ? 0 : kPaper;
                push(image, v, v, v);
            }
        return image;
    }
    for (uint64_t i = 0; i < pixels; ++i) {
        if (kind == '1') {
            const uint16_t v = read.plainBit() ? 0 : kPaper;
            push(image, v, v, v);
        } else if (kind == '2') {
            const uint16_t v = scaled(read.number(maxValue));
            push(image, v, v, v);
        } else {
            // Red and green are read in statements of their own because C++ does not fix the order
            // in which arguments are evaluated.
            const uint16_t r = scaled(read.number(maxValue));
            const uint16_t g = scaled(read.number(maxValue));
            push(image, r, g, scaled(read.number(maxValue)));
        }
    }
    return image;
}

}  // namespace inkband::host
